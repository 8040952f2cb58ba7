/*
 * Tests ShortcutClashes against fakes for the input method's key list, the hot-key registry, the
 * key monitor and the keyboard layout. Each test sets what the fakes report, such as input-method
 * chords, combinations the registry refuses or labels the layout types. It then asks
 * ShortcutClashes for default shortcut sets, a free alternative for one action, an input-method
 * clash, a terminal key or a settings note. init rebuilds the settings store, registry,
 * HotkeyManager and ShortcutClashes for every test and clears the fakes held by value, so no
 * refusals, keys or labels carry over between rows.
 */
#include "FakeHotKeyRegistry.h"
#include "FakeInputMethodKeys.h"
#include "FakeKeyEventMonitor.h"
#include "FakeKeyboardLayout.h"
#include "ManualClock.h"
#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using KT = Settings::KeyboardType;
using Purpose = InputMethodKeys::Purpose;
using Keys = std::optional<InputMethodKeys::Keys>;
using Shortcuts = QList<ShortcutConfig>; // transcribe, translate, AI rewrite, chat
using Combos = QList<QPair<quint32, quint32>>;
using Labels = QHash<quint32, QString>; // what keys type in the active layout

// Registers these aliases with Qt's metatype system so QTest::addColumn and QFETCH can carry them
// as data columns.
Q_DECLARE_METATYPE(Keys)
Q_DECLARE_METATYPE(Combos)
Q_DECLARE_METATYPE(Labels)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ShortcutConfig>)

namespace {
// Modifier bits come from ShortcutConfig itself, so combining them with | gives the same values
// stored shortcuts hold.
constexpr quint32 ctrl = ShortcutConfig::controlMask, alt = ShortcutConfig::optionMask,
                  shift = ShortcutConfig::shiftMask, super = ShortcutConfig::commandMask,
                  fn = ShortcutConfig::fnMask;
// Physical key codes used by the rows; what a key types depends on the layout labels below.
constexpr quint32 space = 49, semicolon = 41, apostrophe = 39, slash = 44, period = 47, control = 59,
                  caps = 57;

// The third field false marks a combination rather than a tap of a lone key, unlike the {key, 0,
// true, false} entries below.
ShortcutConfig combo(quint32 key, quint32 modifiers)
{
    return {key, modifiers, false, false};
}

// The order transcribe, translate, AI rewrite, chat lets sets compare as lists, with index 2 being
// AI rewrite and index 3 chat.
Shortcuts asList(const Settings::ShortcutSet& set)
{
    return {set.transcribe, set.translate, set.aiRewrite, set.chat};
}

// The Windows-type defaults the rows expect when nothing clashes: a tap of Control, then Control
// with Caps Lock, Space and ;.
const Shortcuts kWindows{
    {control, 0, true, false}, combo(caps, ctrl), combo(space, ctrl), combo(semicolon, ctrl)};
// The Mac-type defaults put Fn on the three combinations; the last row of defaultsAndOffers
// expects them unchanged beside fcitx5.
const Shortcuts kMac{{63, 0, true, false}, combo(caps, fn), combo(space, fn), combo(semicolon, fn)};

// Appends chords to the fake's fcitx5 defaults, so a row can take further combinations away from
// the alternatives.
InputMethodKeys::Keys fcitx5With(QList<InputMethodKeys::Chord> more)
{
    InputMethodKeys::Keys keys = FakeInputMethodKeys::fcitx5Defaults();
    keys.chords << more;
    return keys;
}

// The US ";", "[", "'" and M positions on a French and a German keyboard.
constexpr quint32 bracket = 33, keyM = 46;
// With the French label, Control + the ; key types Control + M, which terminals read as Enter; the
// M key types "," and so gives no terminal key.
const Labels kFrench{{semicolon, QStringLiteral("M")},
                     {bracket, QStringLiteral("^")},
                     {apostrophe, QStringLiteral("Ù")},
                     {keyM, QStringLiteral(",")}};
// None of these German labels make a Control combination into a terminal key, so the defaults stay
// as on a US layout.
const Labels kGerman{{semicolon, QStringLiteral("Ö")},
                     {bracket, QStringLiteral("Ü")},
                     {apostrophe, QStringLiteral("Ä")},
                     {keyM, QStringLiteral("M")}};
} // namespace

// The default shortcuts beside an input method, and the shortcuts offered instead of one that takes
// an input method's key or that another program holds.
class TestShortcutClashes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void defaultsAndOffers_data();
    void defaultsAndOffers();
    void onlyHotKeysTakeKeys_data();
    void onlyHotKeysTakeKeys();
    void notes_data();
    void notes();
    void inputMethodKeysAreReadWhenAskedFor();
    void terminalKeysFollowTheLayout_data();
    void terminalKeysFollowTheLayout();
    void defaultsKeepOffTerminalKeysOfTheLayout_data();
    void defaultsKeepOffTerminalKeysOfTheLayout();

private:
    // Owns the temporary folder holding the settings file; replacing it in init gives each test a
    // fresh file.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    // The clock, monitor, input method and layout live across all tests, which is why init resets
    // the fakes' state by hand.
    ManualClock clock;
    FakeKeyEventMonitor monitor;
    std::unique_ptr<FakeHotKeyRegistry> registry;
    std::unique_ptr<HotkeyManager> manager;
    FakeInputMethodKeys inputMethod;
    FakeKeyboardLayout layout;
    // Refers to inputMethod, manager and layout, so it is built last in init and destroyed first
    // in cleanup.
    std::unique_ptr<ShortcutClashes> clashes;
};

void TestShortcutClashes::init()
{
    // The notes are compared as exact English text, so the language is fixed before any strings
    // are produced.
    qputenv("LANGUAGE", "en");
    dir = std::make_unique<QTemporaryDir>();
    defaults = std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("Talvori.json")));
    settings = std::make_unique<Settings>(*defaults);
    registry = std::make_unique<FakeHotKeyRegistry>();
    manager = std::make_unique<HotkeyManager>(*settings, monitor, *registry, clock);
    // keys reset means no input method until a row sets one; reads back to 0 lets
    // inputMethodKeysAreReadWhenAskedFor count from zero.
    inputMethod.keys.reset();
    inputMethod.reads = 0;
    // An empty label map is what the rows call the US layout.
    layout.labels.clear();
    clashes = std::make_unique<ShortcutClashes>(inputMethod, *manager, &layout);
}

// Tears down from the user of each reference to what it refers to: clashes uses manager, manager
// uses the registry.
void TestShortcutClashes::cleanup()
{
    clashes.reset();
    manager.reset();
    registry.reset();
}

void TestShortcutClashes::defaultsAndOffers_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<Combos>("heldElsewhere");
    QTest::addColumn<KT>("type");
    QTest::addColumn<Shortcuts>("expectedDefaults");
    // Offered for AI rewrite while the four are the keyboard type's usual defaults.
    QTest::addColumn<std::optional<ShortcutConfig>>("rewriteOffer");

    // Beside fcitx5's defaults AI rewrite and chat move from Control to Control + Alt, while the
    // tap and Control + Caps Lock stay.
    const Shortcuts movedForFcitx5{kWindows[0], kWindows[1], combo(space, ctrl | alt),
                                   combo(semicolon, ctrl | alt)};
    QTest::newRow("no input method") << Keys{} << Combos{} << KT::windows << kWindows
                                     << std::optional(combo(space, ctrl | alt));
    QTest::newRow("fcitx5's defaults: Control + Alt instead")
        << Keys{FakeInputMethodKeys::fcitx5Defaults()} << Combos{} << KT::windows << movedForFcitx5
        << std::optional(combo(space, ctrl | alt));
    // With Control + Alt + Space also taken by fcitx5, AI rewrite moves on to Control + Alt +
    // apostrophe, and the offer does too.
    QTest::newRow("fcitx5 switching with Control + Alt + Space too")
        << Keys{fcitx5With({{space, ctrl | alt, Purpose::switchInputMethod}})} << Combos{} << KT::windows
        << Shortcuts{kWindows[0], kWindows[1], combo(apostrophe, ctrl | alt), combo(semicolon, ctrl | alt)}
        << std::optional(combo(apostrophe, ctrl | alt));
    // A combination held by another program changes only the offer: the defaults still pick
    // Control + Alt + Space, but the offer skips it for the apostrophe.
    QTest::newRow("another program holds Control + Alt + Space")
        << Keys{FakeInputMethodKeys::fcitx5Defaults()} << Combos{{space, ctrl | alt}} << KT::windows
        << movedForFcitx5 << std::optional(combo(apostrophe, ctrl | alt));
    // Space, apostrophe and slash taken by fcitx5 and period held elsewhere leave no offer, yet
    // the defaults still take Control + Alt + period since only input-method keys keep them off.
    QTest::newRow("every alternative in use")
        << Keys{fcitx5With({{space, ctrl | alt, Purpose::other},
                            {apostrophe, ctrl | alt, Purpose::other},
                            {slash, ctrl | alt, Purpose::other}})}
        << Combos{{period, ctrl | alt}} << KT::windows
        << Shortcuts{kWindows[0], kWindows[1], combo(period, ctrl | alt), combo(semicolon, ctrl | alt)}
        << std::optional<ShortcutConfig>();
    // IBus's Super + Space matches none of the Control shortcuts, so the defaults stay and the
    // first offer is Control + Alt + Space.
    QTest::newRow("IBus's Super + Space takes nothing of ours")
        << Keys{InputMethodKeys::Keys{QStringLiteral("IBus"), {{space, super, Purpose::switchInputMethod}}}}
        << Combos{} << KT::windows << kWindows << std::optional(combo(space, ctrl | alt));
    // fcitx5's keys take none of the Fn shortcuts, so the Mac defaults stay as they are.
    QTest::newRow("Fn shortcuts are no hot keys")
        << Keys{FakeInputMethodKeys::fcitx5Defaults()} << Combos{} << KT::mac << kMac
        << std::optional(combo(apostrophe, ctrl | alt));
}

void TestShortcutClashes::defaultsAndOffers()
{
    QFETCH(Keys, keys);
    QFETCH(Combos, heldElsewhere);
    QFETCH(KT, type);
    QFETCH(Shortcuts, expectedDefaults);
    QFETCH(std::optional<ShortcutConfig>, rewriteOffer);
    inputMethod.keys = keys;
    // A combination the fake registry refuses stands for one another program already holds.
    for (const auto& held : heldElsewhere)
        registry->refused.insert(held);
    QCOMPARE(asList(clashes->defaults(type)), expectedDefaults);
    // The offer is sought against the usual defaults, not the adjusted ones, so the final check
    // compares it with those.
    const Settings::ShortcutSet usual = Settings::defaultShortcuts(type);
    QCOMPARE(clashes->freeShortcut(&Settings::ShortcutSet::aiRewrite, usual, type), rewriteOffer);
    // An offer never equals another action's shortcut.
    if (rewriteOffer)
        QVERIFY(!asList(usual).contains(*rewriteOffer));
}

void TestShortcutClashes::onlyHotKeysTakeKeys_data()
{
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<bool>("takes");
    // fcitx5 switches with a tap of Left Shift, and with Control + Left Shift, and with Control + Space.
    QTest::newRow("Control + Space") << combo(space, ctrl) << true;
    // The extra modifier bit in this row still counts as Control + Space, while an added Shift
    // below does not.
    QTest::newRow("Control + Space with Caps Lock held") << combo(space, ctrl | 0x10000) << true;
    QTest::newRow("Control + Shift + Space") << combo(space, ctrl | shift) << false;
    // fcitx5 switches with this tap, yet a tap or Control + Left Shift is not a hot key and so
    // takes nothing; neither does an Fn combination.
    QTest::newRow("a tap of Left Shift") << ShortcutConfig{56, 0, true, false} << false;
    QTest::newRow("Control + Left Shift") << combo(56, ctrl) << false;
    QTest::newRow("Fn + Space") << combo(space, fn | ctrl) << false;
}

void TestShortcutClashes::onlyHotKeysTakeKeys()
{
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(bool, takes);
    inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults();
    QCOMPARE(clashes->inputMethodClash(shortcut).has_value(), takes);
}

void TestShortcutClashes::notes_data()
{
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<Combos>("heldElsewhere");
    QTest::addColumn<QString>("text"); // empty: no note
    // Only notes about combinations held elsewhere are warnings; input-method clashes are plain
    // notes.
    QTest::addColumn<bool>("warning");
    const QString inputMethodUses =
        QStringLiteral("Your input method uses this key too, and does not get it while Talvori runs: ");
    const QString held =
        QStringLiteral("Another program already uses this key combination, so this shortcut does nothing: ");
    QTest::newRow("fcitx5's switch key")
        << combo(space, ctrl) << Combos{}
        << inputMethodUses + "Ctrl + Space (fcitx5, switching input methods)" << false;
    QTest::newRow("fcitx5's clipboard key")
        << combo(semicolon, ctrl) << Combos{} << inputMethodUses + "Ctrl + ; (fcitx5, clipboard)" << false;
    // A fcitx5 key with no known purpose is described as a function of its own.
    QTest::newRow("another key of fcitx5")
        << combo(period, ctrl) << Combos{} << inputMethodUses + "Ctrl + . (fcitx5, a function of its own)"
        << false;
    QTest::newRow("held by another program")
        << combo(space, ctrl | alt) << Combos{{space, ctrl | alt}} << held + "Ctrl + Alt + Space" << true;
    // When a combination is both held elsewhere and fcitx5's, only the held-elsewhere warning is
    // given.
    QTest::newRow("held elsewhere tells before the input method")
        << combo(space, ctrl) << Combos{{space, ctrl}} << held + "Ctrl + Space" << true;
    QTest::newRow("free") << combo(space, ctrl | alt) << Combos{} << QString() << false;
    // A tap is no hot key, so it gets no note even beside fcitx5.
    QTest::newRow("a tap") << ShortcutConfig{control, 0, true, false} << Combos{} << QString() << false;
}

void TestShortcutClashes::notes()
{
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(Combos, heldElsewhere);
    QFETCH(QString, text);
    QFETCH(bool, warning);
    inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults();
    for (const auto& held : heldElsewhere)
        registry->refused.insert(held);
    // Runs after the refusals are inserted, so the manager's registration meets them.
    manager->setupMonitors(); // the other program held them before we registered ours
    const auto note = clashes->note(shortcut);
    QCOMPARE(note.has_value(), !text.isEmpty());
    if (note) {
        QCOMPARE(note->text, text);
        QCOMPARE(note->warning, warning);
    }
}

void TestShortcutClashes::inputMethodKeysAreReadWhenAskedFor()
{
    QCOMPARE(inputMethod.reads, 0); // nothing at construction
    QVERIFY(!clashes->inputMethodClash(combo(space, ctrl)));
    // reads counts the fake's reads of the input-method keys; the first question triggers one,
    // later questions reuse what it found.
    QCOMPARE(inputMethod.reads, 1);
    // The user sets up fcitx5 meanwhile: seen after a reload only, not at every question.
    inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults();
    QVERIFY(!clashes->inputMethodClash(combo(space, ctrl)));
    QCOMPARE(inputMethod.reads, 1);
    // reload drops what was read, so the next question reads again and finds fcitx5's Control +
    // Space.
    clashes->reload();
    QVERIFY(clashes->inputMethodClash(combo(space, ctrl)));
}

void TestShortcutClashes::terminalKeysFollowTheLayout_data()
{
    QTest::addColumn<Labels>("labels");
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<std::optional<QString>>("terminalKey");

    // A Control combination is a terminal key by what its key types: M and J give Enter, H
    // Backspace, I Tab and [ Escape, while ; on a US layout gives none.
    QTest::newRow("US: Control + ;") << Labels{} << combo(semicolon, ctrl) << std::optional<QString>{};
    QTest::newRow("US: Control + M") << Labels{} << combo(keyM, ctrl) << std::optional<QString>("Enter");
    QTest::newRow("US: Control + J") << Labels{} << combo(38, ctrl) << std::optional<QString>("Enter");
    QTest::newRow("US: Control + H") << Labels{} << combo(4, ctrl) << std::optional<QString>("Backspace");
    QTest::newRow("US: Control + I") << Labels{} << combo(34, ctrl) << std::optional<QString>("Tab");
    QTest::newRow("US: Control + [") << Labels{} << combo(bracket, ctrl) << std::optional<QString>("Escape");
    QTest::newRow("French: the ; key types M")
        << kFrench << combo(semicolon, ctrl) << std::optional<QString>("Enter");
    QTest::newRow("French: the M key types ,") << kFrench << combo(keyM, ctrl) << std::optional<QString>{};
    // A dead ^ types no character on its own, so Control with it is no terminal key.
    QTest::newRow("French: the [ key is a dead ^")
        << kFrench << combo(bracket, ctrl) << std::optional<QString>{};
    QTest::newRow("German: the ; key types Ö")
        << kGerman << combo(semicolon, ctrl) << std::optional<QString>{};
    // Any modifier besides plain Control, or Super in place of it, gives no terminal key even
    // where the key types M.
    QTest::newRow("French: with Alt too")
        << kFrench << combo(semicolon, ctrl | alt) << std::optional<QString>{};
    QTest::newRow("French: with Shift too")
        << kFrench << combo(semicolon, ctrl | shift) << std::optional<QString>{};
    QTest::newRow("French: Super") << kFrench << combo(semicolon, super) << std::optional<QString>{};
}

void TestShortcutClashes::terminalKeysFollowTheLayout()
{
    QFETCH(Labels, labels);
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(std::optional<QString>, terminalKey);
    layout.switchTo(labels);
    QCOMPARE(clashes->terminalKey(shortcut), terminalKey);
}

void TestShortcutClashes::defaultsKeepOffTerminalKeysOfTheLayout_data()
{
    QTest::addColumn<Labels>("labels");
    QTest::addColumn<Shortcuts>("expectedDefaults");
    // What the settings tell of a chat shortcut stored as the usual Control + the US ";" key.
    QTest::addColumn<std::optional<QString>>("usualChatNote");

    QTest::newRow("US") << Labels{} << kWindows << std::optional<QString>{};
    QTest::newRow("German") << kGerman << kWindows << std::optional<QString>{};
    // On the French layout chat's Control + ; would reach terminals as Enter, so it moves to
    // Control + Alt + ;, and a chat stored as Control + ; gets this note.
    QTest::newRow("French: the chat moves to Control + Alt")
        << kFrench << Shortcuts{kWindows[0], kWindows[1], kWindows[2], combo(semicolon, ctrl | alt)}
        << std::optional<QString>("Terminals read this key combination as a key of their own, and do not "
                                  "get it while Talvori runs: Ctrl + M (Enter)");
}

void TestShortcutClashes::defaultsKeepOffTerminalKeysOfTheLayout()
{
    QFETCH(Labels, labels);
    QFETCH(Shortcuts, expectedDefaults);
    QFETCH(std::optional<QString>, usualChatNote);
    layout.switchTo(labels);

    QCOMPARE(asList(clashes->defaults(KT::windows)), expectedDefaults);
    // Asks about the usual stored chat shortcut whatever the defaults chose, so US and German
    // expect no note.
    const auto note = clashes->note(combo(semicolon, ctrl));
    QCOMPARE(note ? std::optional(note->text) : std::nullopt, usualChatNote);
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestShortcutClashes)
#include "tst_shortcut_clashes.moc"
