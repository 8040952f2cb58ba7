/*
 * Checks that the input-method key readers turn fcitx5's configuration files, IBus's settings and
 * key-chord text into Chords, and that the framework is picked from the session's environment.
 * Each data-driven slot pairs a _data function, which adds named rows, with a test that fetches
 * them. The fcitx5 test writes its row's files into a temporary folder and checks only the chords
 * listed as present or absent. The IBus test answers setting lookups from a map, and the final
 * test reads end to end through XDG_CONFIG_HOME and XMODIFIERS.
 */
#include "platform/KeyEvent.h"
#include "platform/linux/DesktopInputMethodKeys.h"
#include "platform/linux/Fcitx5KeyConfig.h"
#include "platform/linux/IBusKeyConfig.h"
#include "platform/linux/KeyChordText.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

using Purpose = InputMethodKeys::Purpose;
using Chord = InputMethodKeys::Chord;
using Chords = QList<Chord>;
// A file's path under the configuration folder and its contents.
using Files = QMap<QString, QString>;
// IBus's settings: "<schema> <key>" and the list stored there; a setting not in the map does not exist.
using IBusSettings = QMap<QString, QStringList>;
using Framework = DesktopInputMethodKeys::Framework;
using KeyPlaces = KeyChordText::KeyPlaces;
using Layout = std::optional<KeyPlaces>;
using MaybeChord = std::optional<Chord>;
// Chooses which KeyChordText parser placedOnTheLayoutsKeys calls: fcitx for text like
// "Control+semicolon", accelerator for text like "<Control>semicolon".
enum class Form { fcitx, accelerator };

// Registers these types with Qt's meta-type system so QTest::addColumn and QFETCH can carry them
// in data rows.
Q_DECLARE_METATYPE(Chords)
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(IBusSettings)
Q_DECLARE_METATYPE(Framework)
Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(MaybeChord)
Q_DECLARE_METATYPE(Form)

namespace {
// Short names for KeyModel's modifier flags; expected chords combine them with |, so the readers
// must produce exactly these bit combinations.
constexpr quint32 ctrl = KeyModel::controlFlag, shift = KeyModel::shiftFlag, alt = KeyModel::optionFlag,
                  super = KeyModel::commandFlag;
// Key codes the expected chords are written with; a reader passes only if it yields these same
// values.
constexpr quint32 space = 49, semicolon = 41, grave = 50, period = 47, keyU = 32, keyV = 9, keyP = 35;
// Separate codes for left and right Shift, so a chord that is a modifier key alone can be
// expected, as in the defaults' bare left Shift with no modifiers.
constexpr quint32 leftShift = 56, rightShift = 60;

// The defaults hold this chord, and many rows check that it disappears when the trigger keys are
// set while ctrlSemicolon stays.
const Chord ctrlSpace{space, ctrl, Purpose::switchInputMethod};
const Chord ctrlSemicolon{semicolon, ctrl, Purpose::clipboard};

// What fcitx5 5.0.21 writes after its trigger key was changed to Control + Shift + Space and its
// temporary switch key emptied.
const char* const kWrittenConfig = R"([Hotkey]
# Enumerate when press trigger key repeatedly
EnumerateWithTriggerKeys=True
# Temporally switch between first and current Input Method
AltTriggerKeys=
# Skip first input method while enumerating
EnumerateSkipFirst=False

[Hotkey/TriggerKeys]
0=Control+Shift+space

[Hotkey/EnumerateForwardKeys]
0=Control+Shift_L

[Hotkey/EnumerateBackwardKeys]
0=Control+Shift_R

[Hotkey/EnumerateGroupForwardKeys]
0=Super+space

[Hotkey/EnumerateGroupBackwardKeys]
0=Shift+Super+space

[Hotkey/ActivateKeys]
0=Hangul_Hanja

[Hotkey/DeactivateKeys]
0=Hangul_Romaja

[Hotkey/PrevPage]
0=Up

[Hotkey/NextPage]
0=Down

[Hotkey/TogglePreedit]
0=Control+Alt+P

[Behavior]
# Active By Default
ActiveByDefault=False
DefaultPageSize=5
)";

// Addon names passed to the reader as installed; rows pass a smaller set to show that an addon's
// keys depend on its being installed.
const QSet<QString> kAddons{QStringLiteral("clipboard"), QStringLiteral("quickphrase"),
                            QStringLiteral("unicode"), QStringLiteral("punctuation"),
                            QStringLiteral("imselector")};

// Writes a test file and returns false if it cannot be opened or if fewer bytes are written than
// the UTF-8 text holds, so a short write fails the row.
bool write(const QString& path, const QString& contents)
{
    // QTemporaryDir makes only its root, and rows name files such as "conf/clipboard.conf" and
    // "fcitx5/config", so the parent folders must exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents.toUtf8()) == contents.toUtf8().size();
}
} // namespace

// Reading the input methods' own keys from their configuration: fcitx5's files as fcitx5 writes
// them (with its defaults for what they do not hold), IBus's settings, and which input method the
// session's environment names.
class TestInputMethodKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each private slot as a test and gives the rows of the slot named X_data to the
    // slot X.
    void fcitx5_data();
    void fcitx5();
    void ibus_data();
    void ibus();
    void placedOnTheLayoutsKeys_data();
    void placedOnTheLayoutsKeys();
    void framework_data();
    void framework();
    void readsTheNamedInputMethodsConfiguration();
};

// Each row gives files by path under the configuration folder, the installed addons, chords that
// must be read and chords that must not; chords in neither list go unchecked, so a row need not
// list every default.
void TestInputMethodKeys::fcitx5_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QSet<QString>>("addons"); // installed
    QTest::addColumn<Chords>("present");
    QTest::addColumn<Chords>("absent");

    // All thirteen chords expected when nothing is configured, covering switching, clipboard and
    // other keys; since only presence is checked, the reader may return more.
    const Chords defaults{ctrlSpace,
                          {leftShift, 0, Purpose::switchInputMethod},
                          {leftShift, ctrl, Purpose::switchInputMethod},
                          {rightShift, ctrl, Purpose::switchInputMethod},
                          {space, super, Purpose::switchInputMethod},
                          {space, shift | super, Purpose::switchInputMethod},
                          {keyP, ctrl | alt, Purpose::other},
                          ctrlSemicolon,
                          {grave, super, Purpose::other},
                          {semicolon, super, Purpose::other},
                          {keyU, ctrl | alt | shift, Purpose::other},
                          {keyU, ctrl | shift, Purpose::other},
                          {period, ctrl, Purpose::other}};
    // An empty folder must give every default.
    QTest::newRow("no files: fcitx5's defaults") << Files{} << kAddons << defaults << Chords{};
    // Files without a Hotkey section or a TriggerKey list leave the defaults in force.
    QTest::newRow("a file with nothing of ours: the defaults")
        << Files{{"config", "# nothing here\n[Behavior]\nActiveByDefault=False\n"},
                 {"conf/clipboard.conf", "Number of entries=5\n"}}
        << kAddons << defaults << Chords{};
    // A set trigger list replaces the default Control + Space; Zenkaku_Hankaku, which has no
    // key-model place, is dropped without losing the row's other entry.
    QTest::newRow("trigger key changed")
        << Files{{"config", "[Hotkey/TriggerKeys]\n0=Control+Alt+space\n1=Zenkaku_Hankaku\n"}} << kAddons
        << Chords{{space, ctrl | alt, Purpose::switchInputMethod}, ctrlSemicolon} << Chords{ctrlSpace};
    // An empty TriggerKeys value means no trigger keys at all, not a fall back to the defaults.
    QTest::newRow("trigger keys emptied") << Files{{"config", "[Hotkey]\nTriggerKeys=\n"}} << kAddons
                                          << Chords{ctrlSemicolon} << Chords{ctrlSpace};
    // Besides the changed trigger, the empty AltTriggerKeys removes the bare left Shift default,
    // while keys the file still lists are read.
    QTest::newRow("the file fcitx5 wrote") << Files{{"config", kWrittenConfig}} << kAddons
                                           << Chords{{space, ctrl | shift, Purpose::switchInputMethod},
                                                     {space, super, Purpose::switchInputMethod},
                                                     {keyP, ctrl | alt, Purpose::other},
                                                     ctrlSemicolon}
                                           << Chords{ctrlSpace, {leftShift, 0, Purpose::switchInputMethod}};
    // The clipboard addon's TriggerKey list replaces ctrlSemicolon and is given the clipboard
    // purpose.
    QTest::newRow("clipboard key changed")
        << Files{{"conf/clipboard.conf", "# Trigger Key\n[TriggerKey]\n0=Control+Shift+V\n"}} << kAddons
        << Chords{{keyV, ctrl | shift, Purpose::clipboard}, ctrlSpace} << Chords{ctrlSemicolon};
    // With both clipboard key lists empty no clipboard chord remains; the other entries in the
    // file do not matter.
    QTest::newRow("clipboard key emptied, as fcitx5 writes it")
        << Files{{"conf/clipboard.conf", "# Trigger Key\nTriggerKey=\n# Paste Primary\nPastePrimaryKey=\n"
                                         "# Number of entries\nNumber of entries=5\n"}}
        << kAddons << Chords{ctrlSpace} << Chords{ctrlSemicolon};
    // Quotes around the value are removed; a PastePrimaryKey list adds a clipboard chord while the
    // TriggerKey default ctrlSemicolon stays.
    QTest::newRow("a quoted value") << Files{{"conf/clipboard.conf",
                                              "[PastePrimaryKey]\n0=\"Control+Shift+V\"\n"}}
                                    << kAddons
                                    << Chords{{keyV, ctrl | shift, Purpose::clipboard}, ctrlSemicolon}
                                    << Chords{};
    // An addon named in the main config's DisabledAddons list gives no chords, even though it is
    // installed.
    QTest::newRow("clipboard disabled") << Files{{"config", "[Behavior/DisabledAddons]\n0=clipboard\n"}}
                                        << kAddons << Chords{ctrlSpace} << Chords{ctrlSemicolon};
    // A conf file for an addon that is not installed is ignored, and its default is dropped too.
    QTest::newRow("clipboard not installed")
        << Files{{"conf/clipboard.conf", "[TriggerKey]\n0=Control+semicolon\n"}}
        << QSet<QString>{QStringLiteral("unicode")} << Chords{ctrlSpace} << Chords{ctrlSemicolon};
    // The input method selector's keys count as switching input method, not as other keys.
    QTest::newRow("input method selector keys")
        << Files{{"conf/imselector.conf", "[SwitchKey]\n0=Control+Alt+1\n"}} << kAddons
        << Chords{{18, ctrl | alt, Purpose::switchInputMethod}} << Chords{};
    // Every entry here is dropped: unknown modifiers, a bracketed code, a key without a place, a
    // trailing plus and an empty value; the list still replaces the defaults, and the absent
    // chords check that a dropped modifier leaves no bare space and the bracketed code becomes no
    // Control chord.
    QTest::newRow("keys the key model has no place for")
        << Files{{"config",
                  "[Hotkey/TriggerKeys]\n0=Hyper+space\n1=Control+<65>\n2=Meta+space\n3=Zenkaku_Hankaku\n"
                  "4=Control+\n5=\n"}}
        << kAddons << Chords{ctrlSemicolon}
        << Chords{ctrlSpace, {space, 0, Purpose::switchInputMethod}, {38, ctrl, Purpose::switchInputMethod}};
    // Unreadable text must not stop the reader; it falls back to the full defaults.
    QTest::newRow("binary garbage: the defaults")
        << Files{{"config", QString::fromLatin1("\x01\x02[[[=\xff\n=\n[Hotkey\n")}} << kAddons << defaults
        << Chords{};
}

void TestInputMethodKeys::fcitx5()
{
    QFETCH(Files, files);
    QFETCH(QSet<QString>, addons);
    QFETCH(Chords, present);
    QFETCH(Chords, absent);
    QTemporaryDir dir;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        QVERIFY(write(dir.filePath(it.key()), it.value()));
    // The reader gets only the folder and the installed addon names, so these rows do not depend
    // on the session's environment.
    const Chords chords = Fcitx5KeyConfig::read(dir.path(), addons);
    for (const Chord& chord : present)
        QVERIFY2(chords.contains(chord),
                 qPrintable(QStringLiteral("missing %1/%2").arg(chord.keyCode).arg(chord.modifiers, 0, 16)));
    for (const Chord& chord : absent)
        QVERIFY2(
            !chords.contains(chord),
            qPrintable(QStringLiteral("unexpected %1/%2").arg(chord.keyCode).arg(chord.modifiers, 0, 16)));
}

// Setting names are "<schema> <key>", built the same way as the lookup in ibus, so a mismatch in
// the trailing space would make every setting appear absent.
void TestInputMethodKeys::ibus_data()
{
    QTest::addColumn<IBusSettings>("settings");
    QTest::addColumn<Chords>("expected");
    const QString hotkey = QStringLiteral("org.freedesktop.ibus.general.hotkey ");
    const QString emoji = QStringLiteral("org.freedesktop.ibus.panel.emoji ");

    // triggers give switching chords and the emoji keys give other chords, while the empty
    // enable-unconditional list adds none; the whole list is compared, so this order is required
    // too.
    QTest::newRow("IBus 1.5's defaults") << IBusSettings{{hotkey + "triggers", {"<Super>space"}},
                                                         {hotkey + "enable-unconditional", {}},
                                                         {emoji + "hotkey", {"<Super>period"}},
                                                         {emoji + "unicode-hotkey", {"<Super><Shift>u"}}}
                                         << Chords{{space, super, Purpose::switchInputMethod},
                                                   {period, super, Purpose::other},
                                                   {keyU, super | shift, Purpose::other}};
    // Only triggers exists here; settings missing from the map add nothing and do not bring
    // defaults back.
    QTest::newRow("Control + Space, as many set it")
        << IBusSettings{{hotkey + "triggers", {"<Control>space", "<Super>space"}}}
        << Chords{ctrlSpace, {space, super, Purpose::switchInputMethod}};
    // Primary and Ctrl are read as Control, Mod4 as Super, Release is ignored, and the plus-joined
    // form is accepted as well; engine-switching keys count as switching input method.
    QTest::newRow("other spellings of the modifiers")
        << IBusSettings{{hotkey + "triggers", {"<Primary>space"}},
                        {hotkey + "next-engine-in-menu", {"<Ctrl><Alt>k"}},
                        {hotkey + "prev-engine", {"Control+Shift+k"}},
                        {emoji + "hotkey", {"<Release><Mod4>semicolon"}}}
        << Chords{ctrlSpace,
                  {40, ctrl | alt, Purpose::switchInputMethod},
                  {40, ctrl | shift, Purpose::switchInputMethod},
                  {semicolon, super, Purpose::other}};
    // An unknown modifier, a key without a place, an unclosed bracket and an empty string each
    // give nothing.
    QTest::newRow("keys the key model has no place for")
        << IBusSettings{{hotkey + "triggers", {"<Hyper>space", "Zenkaku_Hankaku", "<Control", ""}}}
        << Chords{};
    QTest::newRow("IBus not installed") << IBusSettings{} << Chords{};
}

void TestInputMethodKeys::ibus()
{
    QFETCH(IBusSettings, settings);
    QFETCH(Chords, expected);
    // Returns nullopt for a setting not in the map, which is distinct from a present setting with
    // an empty list, such as enable-unconditional.
    const auto lookup = [&settings](const char* schema, const char* key) -> std::optional<QStringList> {
        const QString name = QString::fromLatin1(schema) + QLatin1Char(' ') + QString::fromLatin1(key);
        if (!settings.contains(name))
            return std::nullopt;
        return settings.value(name);
    };
    // QCOMPARE checks the list's length, order and every chord, unlike the fcitx5 test's presence
    // checks.
    QCOMPARE(IBusKeyConfig::read(lookup), expected);
}

// Each row turns one chord text into a clipboard chord; with a layout, the key symbol is found
// among the layout's key places, and Shift is added when that place needs it; without one, the
// fixed codes above are used.
void TestInputMethodKeys::placedOnTheLayoutsKeys_data()
{
    QTest::addColumn<Layout>("layout"); // none: no keymap to read
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("text");
    QTest::addColumn<MaybeChord>("expected");

    // A few places per layout: French types ; unshifted and . shifted on one key, and German types
    // ; shifted on that same key.
    constexpr quint32 keyM = 41, comma = 43;
    // A few keys of each, as the X server lists them (letters in both cases).
    const KeyPlaces french{{XK_semicolon, {comma, false}}, {XK_period, {comma, true}}, {XK_m, {keyM, false}},
                           {XK_M, {keyM, true}},           {XK_p, {keyP, false}},      {XK_P, {keyP, true}},
                           {XK_space, {space, false}}};
    const KeyPlaces german{{XK_comma, {comma, false}},
                           {XK_semicolon, {comma, true}},
                           {XK_odiaeresis, {semicolon, false}},
                           {XK_space, {space, false}}};
    // Lists only the capital U, so a small u in the text must still be found through it.
    const KeyPlaces upperOnly{{XK_U, {keyU, true}}};
    const auto clipboard = [](quint32 keyCode, quint32 modifiers) {
        return MaybeChord(Chord{keyCode, modifiers, Purpose::clipboard});
    };

    // Without a keymap, semicolon maps to the fixed semicolon code used by the fcitx5 and IBus
    // rows.
    QTest::newRow("no keymap: where a US keyboard has it")
        << Layout() << Form::fcitx << "Control+semicolon" << clipboard(semicolon, ctrl);
    QTest::newRow("French: the key that types ;")
        << Layout(french) << Form::fcitx << "Control+semicolon" << clipboard(comma, ctrl);
    QTest::newRow("French, IBus's form")
        << Layout(french) << Form::accelerator << "<Control>semicolon" << clipboard(comma, ctrl);
    // The layout needs Shift for ;, so Shift joins the chord although the text names only Control.
    QTest::newRow("German: ; is typed with Shift")
        << Layout(german) << Form::fcitx << "Control+semicolon" << clipboard(comma, ctrl | shift);
    // Shift written and also needed by the layout appears once, because the flags are combined
    // with or.
    QTest::newRow("German: Shift written too")
        << Layout(german) << Form::accelerator << "<Control><Shift>semicolon"
        << clipboard(comma, ctrl | shift);
    // A capital letter names its key; Shift is added only when it is written, as the expected
    // chord holds only Control and Alt.
    QTest::newRow("a capital letter is its key without Shift")
        << Layout(french) << Form::fcitx << "Control+Alt+P" << clipboard(keyP, ctrl | alt);
    QTest::newRow("a small letter") << Layout(french) << Form::fcitx << "Control+m" << clipboard(keyM, ctrl);
    QTest::newRow("a letter the layout lists in upper case only")
        << Layout(upperOnly) << Form::fcitx << "Control+Shift+u" << clipboard(keyU, ctrl | shift);
    // A symbol the layout lacks gives no chord rather than a fallback to the fixed codes.
    QTest::newRow("a key the layout does not type")
        << Layout(german) << Form::fcitx << "Super+grave" << MaybeChord();
    QTest::newRow("a letter the layout does not type")
        << Layout(german) << Form::fcitx << "Control+Shift+U" << MaybeChord();
    QTest::newRow("no key symbol of that name")
        << Layout(french) << Form::fcitx << "Control+nosuchkey" << MaybeChord();
    QTest::newRow("a raw key code") << Layout(french) << Form::fcitx << "Control+<65>" << MaybeChord();
}

void TestInputMethodKeys::placedOnTheLayoutsKeys()
{
    QFETCH(Layout, layout);
    QFETCH(Form, form);
    QFETCH(QString, text);
    QFETCH(MaybeChord, expected);
    // The parsers take a pointer, and null means no keymap; it points into the row's optional,
    // which lives until the test ends.
    const KeyPlaces* places = layout ? &*layout : nullptr;
    const MaybeChord chord = form == Form::fcitx
                                 ? KeyChordText::fromFcitx(text, Purpose::clipboard, places)
                                 : KeyChordText::fromAccelerator(text, Purpose::clipboard, places);
    QCOMPARE(chord, expected);
}

// XMODIFIERS decides when it names a known input method; otherwise the toolkit module variables
// are used, and none is the answer when nothing names fcitx or IBus.
void TestInputMethodKeys::framework_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<Framework>("expected");
    QTest::newRow("im-config's fcitx5")
        << QStringList{"XMODIFIERS=@im=fcitx", "GTK_IM_MODULE=fcitx", "QT_IM_MODULE=fcitx"}
        << Framework::fcitx5;
    QTest::newRow("fcitx5 by its own name") << QStringList{"QT_IM_MODULE=fcitx5"} << Framework::fcitx5;
    QTest::newRow("IBus") << QStringList{"XMODIFIERS=@im=ibus", "GTK_IM_MODULE=ibus"} << Framework::ibus;
    QTest::newRow("the X input method decides")
        << QStringList{"XMODIFIERS=@im=ibus", "GTK_IM_MODULE=fcitx"} << Framework::ibus;
    // An unknown name in XMODIFIERS does not decide, so GTK_IM_MODULE's fcitx picks fcitx5.
    QTest::newRow("an X input method not known here")
        << QStringList{"XMODIFIERS=@im=uim", "GTK_IM_MODULE=fcitx"} << Framework::fcitx5;
    QTest::newRow("GTK's own") << QStringList{"GTK_IM_MODULE=gtk-im-context-simple"} << Framework::none;
    QTest::newRow("nothing") << QStringList{} << Framework::none;
}

void TestInputMethodKeys::framework()
{
    QFETCH(QStringList, environment);
    QFETCH(Framework, expected);
    QProcessEnvironment env;
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    QCOMPARE(DesktopInputMethodKeys::framework(env), expected);
}

// The same config folder is read twice: first with no input method named, then with XMODIFIERS
// naming fcitx.
void TestInputMethodKeys::readsTheNamedInputMethodsConfiguration()
{
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath(QStringLiteral("fcitx5/config")),
                  QStringLiteral("[Hotkey/TriggerKeys]\n0=Control+Alt+space\n")));
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    // With no framework named, read returns nothing even though a fcitx5 config file exists.
    QVERIFY(!DesktopInputMethodKeys(env).read());

    env.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=fcitx"));
    const auto keys = DesktopInputMethodKeys(env).read();
    QVERIFY(keys);
    // The environment says fcitx, but the result names the framework as fcitx5.
    QCOMPARE(keys->inputMethod, QStringLiteral("fcitx5"));
    QVERIFY(keys->chords.contains(Chord{space, ctrl | alt, Purpose::switchInputMethod}));
    // The configured trigger replaced the default, showing the file under XDG_CONFIG_HOME was the
    // one read.
    QVERIFY(!keys->chords.contains(ctrlSpace));
}

// Builds main without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestInputMethodKeys)
#include "tst_input_method_keys.moc"
