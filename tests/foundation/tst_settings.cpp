/*
 * Tests the persisted preferences object against a real JSON-backed store, placed in a fresh
 * temporary directory for each test. It covers what the object loads, including the fallbacks for
 * malformed stored values, and what each setter writes. It also checks which changes ask for a
 * push to the synchronisation service and in what order relative to the shortcut notification, and
 * how remote applies suppress pushes. Unconfirmed local changes are checked as marks per value and
 * per word, through confirmation and through migration from an older single flag, alongside the
 * word-list limits and ShortcutConfig's display text, layout names and JSON encoding. Most checks
 * compare describe() text maps so a mismatch names the preference, and many reopen the file
 * through a second store to prove a change was written, not only held.
 */
#include "FakeKeyboardLayout.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutConfig.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Fields = QMap<QString, QString>;
// One assignment a row makes.
using Assign = std::function<void(Settings&)>;
// Registering the callable and mark types lets them be data-table columns read with QFETCH.
Q_DECLARE_METATYPE(Assign)
using Marks = Settings::UnconfirmedChanges;
Q_DECLARE_METATYPE(Marks)
using WordLists = QList<QStringList>;

namespace {

// Built on first use: a list made while the program's statics are set up may read the keys before
// the library has set them.
const QStringList& allKeys()
{
    // These twelve preference keys are checked for unwanted writes. The unconfirmed-marks key is
    // not among them, so its presence is checked separately.
    static const QStringList keys = {
        Settings::enhancementEnabledKey,  Settings::translateTargetLanguageKey,
        Settings::showFloatingWindowKey,  Settings::floatingWindowPositionKey,
        Settings::previewBeforeInsertKey, Settings::hasCompletedSetupKey,
        Settings::keyboardTypeKey,        Settings::transcribeShortcutKey,
        Settings::translateShortcutKey,   Settings::aiRewriteShortcutKey,
        Settings::chatShortcutKey,        Settings::customDictionaryKey,
    };
    return keys;
}

// Every preference as text, so one comparison shows which one is off.
Fields describe(const Settings& s)
{
    // Switches become on/off, setup becomes done/no, shortcuts become their display strings and
    // the word list is joined by '|'; ["a","b"] reads "a|b".
    return {
        {"enhancement", s.enhancementEnabled() ? "on" : "off"},
        {"language", s.translateTargetLanguage()},
        {"panel", s.showFloatingWindow() ? "on" : "off"},
        {"position", rawValue(s.floatingWindowPosition())},
        {"preview", s.previewBeforeInsert() ? "on" : "off"},
        {"setup", s.hasCompletedSetup() ? "done" : "no"},
        {"keyboard", Settings::rawValue(s.keyboardType())},
        {"transcribe", s.transcribeShortcut().displayString()},
        {"translate", s.translateShortcut().displayString()},
        {"aiRewrite", s.aiRewriteShortcut().displayString()},
        {"chat", s.chatShortcut().displayString()},
        {"dictionary", s.customDictionary().join('|')},
    };
}

// This is what an empty store loads. Fallback rows compare against it whole, so every ignored bad
// value must yield the first-start text of its field.
const Fields kFirstStart = {
    {"enhancement", "on"},         {"language", "English"}, {"panel", "on"},
    {"position", "Bottom Right"},  {"preview", "off"},      {"setup", "no"},
    {"keyboard", "windows"},       {"transcribe", "Ctrl"},  {"translate", "Ctrl + Caps Lock"},
    {"aiRewrite", "Ctrl + Space"}, {"chat", "Ctrl + ;"},    {"dictionary", ""},
};

// Only the named fields are overwritten, on a copy. Fields not named keep the base text, and a
// name missing from the base is added.
Fields withChanges(Fields fields, const Fields& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        fields[it.key()] = it.value();
    return fields;
}

QByteArray json(const char* text)
{
    // The text is wrapped as binary data. Rows that store the same JSON as a plain string show
    // that the loader ignores text-typed entries.
    return QByteArray(text);
}

// The unconfirmed changes as text, so one comparison shows which part is off.
QString describe(const Marks& marks)
{
    QStringList values;
    // The flags are walked in Settings::syncedValues order, so the text is the same whatever order
    // they were set in.
    for (const auto value : Settings::syncedValues) {
        if (marks.values.testFlag(value))
            values << Settings::syncedValueName(value);
    }
    return QStringLiteral("values: %1; added: %2; removed: %3")
        .arg(values.join(','), marks.addedWords.join(','), marks.removedWords.join(','));
}

Marks marks(Settings::SyncedValues values, const QStringList& added = {}, const QStringList& removed = {})
{
    // The expected marks are value flags, then the words added and the words removed.
    return {values, added, removed};
}

using V = Settings::SyncedValue;

QStringList numberedWords(int count)
{
    QStringList words;
    // numberedWords(3) gives w0, w1, w2, which are distinct short words for the list-limit rows.
    for (int i = 0; i < count; ++i)
        words << QStringLiteral("w%1").arg(i);
    return words;
}

QByteArray wordListJson(const QStringList& words)
{
    // Compact JSON, e.g. ["w0","w1"], is the byte form that wordListKeepsWhatFits expects the
    // store to hold.
    return QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact);
}

} // namespace

// How a word list reaches the preferences.
enum class WordsArrive { assigned, fromTheAccount, storedBefore };
Q_DECLARE_METATYPE(WordsArrive)

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void loadsStoredValuesAndFallsBackOnBadOnes_data();
    void loadsStoredValuesAndFallsBackOnBadOnes();
    void storesEachAssignment_data();
    void storesEachAssignment();
    void reassigningTheSameValueStoresAndPushesWithoutChangeSignal();
    void shortcutNotificationRunsBeforeThePush();
    void applyShortcuts_data();
    void applyShortcuts();
    void resetRestoresSynchronisedValuesOnlyWithoutPush();
    void applyRemoteStoresWithoutPushAndAlwaysLowersTheFlag();
    void wordListEditsAreMarkedWordByWord_data();
    void wordListEditsAreMarkedWordByWord();
    void confirmationTakesOnlyTheMarksTheServiceHolds_data();
    void confirmationTakesOnlyTheMarksTheServiceHolds();
    void storedMarksAreLoadedAndTheOldMarkMigrated_data();
    void storedMarksAreLoadedAndTheOldMarkMigrated();
    void wordListKeepsWhatFits_data();
    void wordListKeepsWhatFits();

    void displayString_data();
    void displayString();
    void shortcutTextInALayout_data();
    void shortcutTextInALayout();
    void shortcutNamesFollowTheLayout();
    void keyNamesAndModifierSymbols_data();
    void keyNamesAndModifierSymbols();
    void shortcutJsonDecoding_data();
    void shortcutJsonDecoding();
    void shortcutJsonRoundTrip();

private:
    std::unique_ptr<Settings> makeSettings(int* pushes = nullptr);
    // Delivers posted events, which is when queued push requests reach their counters; push counts
    // are read only after this.
    void flushQueued() { QCoreApplication::sendPostedEvents(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

void TestSettings::init()
{
    // A new directory and file per test function keep rows from seeing each other's stored values.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("Talvori.json"));
}

void TestSettings::cleanup()
{
    // The store goes before its directory, so it never outlives the file it writes to.
    m_defaults.reset();
    m_dir.reset();
}

std::unique_ptr<Settings> TestSettings::makeSettings(int* pushes)
{
    // The connection has no context object, so the counter lambda lives as long as the returned
    // settings object.
    auto settings = std::make_unique<Settings>(*m_defaults);
    if (pushes)
        QObject::connect(settings.get(), &Settings::localChangeWantsPush, [pushes] { ++*pushes; });
    return settings;
}

void TestSettings::loadsStoredValuesAndFallsBackOnBadOnes_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<Fields>("expected");

    QTest::newRow("first start") << QVariantMap{} << kFirstStart;
    QTest::newRow("every value stored")
        << QVariantMap{{"enhancement_enabled", false},
                       {"translate_target_language", "日本語"},
                       {"show_floating_window", false},
                       {"floating_window_position", "Top Left"},
                       {"preview_before_insert", true},
                       {"has_completed_setup", true},
                       {"keyboard_type", "windows"},
                       {"shortcut_transcribe",
                        json(R"({"keyCode":61,"modifiers":0,"isModifierTap":true,"isPushToTalk":true})")},
                       {"custom_dictionary", json(R"(["Talvori","QCoro"])")}}
        << withChanges(kFirstStart, {{"enhancement", "off"},
                                     {"language", "日本語"},
                                     {"panel", "off"},
                                     {"position", "Top Left"},
                                     {"preview", "on"},
                                     {"setup", "done"},
                                     {"transcribe", "按住 Alt"},
                                     {"dictionary", "Talvori|QCoro"}});
    // A stored "mac" type with no stored shortcuts switches all four default shortcuts from Ctrl
    // to Fn.
    QTest::newRow("mac keyboard gives the Fn set")
        << QVariantMap{{"keyboard_type", "mac"}}
        << withChanges(kFirstStart, {{"keyboard", "mac"},
                                     {"transcribe", "Fn"},
                                     {"translate", "Fn + Caps Lock"},
                                     {"aiRewrite", "Fn + Space"},
                                     {"chat", "Fn + ;"}});
    // Type and position must match a known name exactly, case included; anything else keeps the
    // first-start value.
    QTest::newRow("unknown keyboard type") << QVariantMap{{"keyboard_type", "dvorak"}} << kFirstStart;
    QTest::newRow("keyboard type of wrong case") << QVariantMap{{"keyboard_type", "Mac"}} << kFirstStart;
    QTest::newRow("unknown position") << QVariantMap{{"floating_window_position", "Middle"}} << kFirstStart;
    QTest::newRow("position of wrong case")
        << QVariantMap{{"floating_window_position", "top right"}} << kFirstStart;
    QTest::newRow("bottom center") << QVariantMap{{"floating_window_position", "Bottom Center"}}
                                   << withChanges(kFirstStart, {{"position", "Bottom Center"}});
    // Switches count only when stored as booleans; text or number forms are ignored, not
    // converted.
    QTest::newRow("switches stored as text count as absent") << QVariantMap{{"enhancement_enabled", "false"},
                                                                            {"show_floating_window", "false"},
                                                                            {"preview_before_insert", "true"},
                                                                            {"has_completed_setup", "true"}}
                                                             << kFirstStart;
    QTest::newRow("switches stored as numbers count as absent")
        << QVariantMap{{"enhancement_enabled", 0}, {"preview_before_insert", 1}} << kFirstStart;
    QTest::newRow("language stored as a number")
        << QVariantMap{{"translate_target_language", 5}} << kFirstStart;
    // An empty language text is a stored value like any other and is kept.
    QTest::newRow("empty language is kept")
        << QVariantMap{{"translate_target_language", ""}} << withChanges(kFirstStart, {{"language", ""}});
    // A missing isPushToTalk is allowed, so the stored chat shortcut wins over the mac default "Fn
    // + ;".
    QTest::newRow("chat without isPushToTalk")
        << QVariantMap{{"keyboard_type", "mac"},
                       {"shortcut_chat", json(R"({"keyCode":41,"modifiers":262144,"isModifierTap":false})")}}
        << withChanges(kFirstStart, {{"keyboard", "mac"},
                                     {"transcribe", "Fn"},
                                     {"translate", "Fn + Caps Lock"},
                                     {"aiRewrite", "Fn + Space"},
                                     {"chat", "Ctrl + ;"}});
    // isModifierTap is required; without it the stored shortcut is dropped and the default kept.
    QTest::newRow("shortcut lacking isModifierTap is ignored")
        << QVariantMap{{"shortcut_chat", json(R"({"keyCode":0,"modifiers":1048576})")}} << kFirstStart;
    QTest::newRow("shortcut that is no JSON is ignored")
        << QVariantMap{{"shortcut_translate", json("{keyCode: 3")}} << kFirstStart;
    QTest::newRow("shortcut stored as text is ignored")
        << QVariantMap{{"shortcut_translate", R"({"keyCode":0,"modifiers":0,"isModifierTap":false})"}}
        << kFirstStart;
    // The four codes show as A, S, D and F, so a shortcut loaded from the wrong key would show.
    QTest::newRow("each shortcut from its own key")
        << QVariantMap{{"shortcut_transcribe", json(R"({"keyCode":0,"modifiers":0,"isModifierTap":false})")},
                       {"shortcut_translate", json(R"({"keyCode":1,"modifiers":0,"isModifierTap":false})")},
                       {"shortcut_ai_rewrite", json(R"({"keyCode":2,"modifiers":0,"isModifierTap":false})")},
                       {"shortcut_chat", json(R"({"keyCode":3,"modifiers":0,"isModifierTap":false})")}}
        << withChanges(kFirstStart,
                       {{"transcribe", "A"}, {"translate", "S"}, {"aiRewrite", "D"}, {"chat", "F"}});
    // The word list loads only as a binary JSON array of strings. One bad element drops the whole
    // list, not just that element.
    QTest::newRow("word list with a non-text element")
        << QVariantMap{{"custom_dictionary", json(R"(["a", 1])")}} << kFirstStart;
    QTest::newRow("word list that is an object")
        << QVariantMap{{"custom_dictionary", json(R"({"a":"b"})")}} << kFirstStart;
    QTest::newRow("word list stored as text")
        << QVariantMap{{"custom_dictionary", R"(["a"])"}} << kFirstStart;
}

void TestSettings::loadsStoredValuesAndFallsBackOnBadOnes()
{
    QFETCH(QVariantMap, stored);
    QFETCH(Fields, expected);
    // Values are written straight into the store before the object exists, as an earlier run would
    // leave them.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m_defaults->setValue(it.key(), it.value());

    // Each key is recorded first, so the later check proves that loading wrote nothing back,
    // neither corrected nor defaulted.
    QMap<QString, QVariant> before;
    for (const auto& key : allKeys())
        before[key] = m_defaults->value(key);

    int pushes = 0;
    auto settings = makeSettings(&pushes);
    QCOMPARE(describe(*settings), expected);

    // Loading rewrites nothing, not even a value it ignored, and asks for no push.
    for (const auto& key : allKeys())
        QCOMPARE(m_defaults->value(key), before[key]);
    flushQueued();
    QCOMPARE(pushes, 0);
}

void TestSettings::storesEachAssignment_data()
{
    QTest::addColumn<Assign>("assign");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("storedValue");
    QTest::addColumn<bool>("pushes");
    QTest::addColumn<bool>("notifiesShortcuts");
    QTest::addColumn<Fields>("running"); // what the object shows afterwards, beyond what it showed
    // What a new object over the same file sees beyond the running values.
    QTest::addColumn<Fields>("reloadChanges");
    // The change the service has not confirmed yet; a shortcut stays here and marks nothing.
    QTest::addColumn<Marks>("marked");

    // cmdK is a command shortcut with push-to-talk; each shortcut row compares against its own
    // JSON bytes and display text.
    const ShortcutConfig cmdK{40, ShortcutConfig::commandMask, false, true};
    QTest::newRow("enhancement") << Assign([](Settings& s) { s.setEnhancementEnabled(false); })
                                 << "enhancement_enabled" << QVariant(false) << true << false
                                 << Fields{{"enhancement", "off"}} << Fields{}
                                 << marks(V::enhancementEnabled);
    QTest::newRow("language") << Assign([](Settings& s) { s.setTranslateTargetLanguage("Deutsch"); })
                              << "translate_target_language" << QVariant("Deutsch") << true << false
                              << Fields{{"language", "Deutsch"}} << Fields{}
                              << marks(V::translateTargetLanguage);
    QTest::newRow("panel") << Assign([](Settings& s) { s.setShowFloatingWindow(false); })
                           << "show_floating_window" << QVariant(false) << true << false
                           << Fields{{"panel", "off"}} << Fields{} << marks(V::showFloatingWindow);
    QTest::newRow("position") << Assign([](Settings& s) {
        s.setFloatingWindowPosition(FloatingWindowPosition::bottomCenter);
    }) << "floating_window_position"
                              << QVariant("Bottom Center") << true << false
                              << Fields{{"position", "Bottom Center"}} << Fields{}
                              << marks(V::floatingWindowPosition);
    QTest::newRow("preview") << Assign([](Settings& s) { s.setPreviewBeforeInsert(true); })
                             << "preview_before_insert" << QVariant(true) << true << false
                             << Fields{{"preview", "on"}} << Fields{} << marks(V::previewBeforeInsert);
    // Completing setup is stored, but in these rows it is neither pushed nor marked.
    QTest::newRow("setup") << Assign([](Settings& s) { s.setHasCompletedSetup(true); })
                           << "has_completed_setup" << QVariant(true) << false << false
                           << Fields{{"setup", "done"}} << Fields{} << Marks();
    // The keyboard type alone leaves the running shortcuts as they are; with no stored shortcuts,
    // the next start takes that type's set.
    QTest::newRow("keyboard") << Assign([](Settings& s) { s.setKeyboardType(Settings::KeyboardType::mac); })
                              << "keyboard_type" << QVariant("mac") << false << false
                              << Fields{{"keyboard", "mac"}}
                              << Fields{{"transcribe", "Fn"},
                                        {"translate", "Fn + Caps Lock"},
                                        {"aiRewrite", "Fn + Space"},
                                        {"chat", "Fn + ;"}}
                              << Marks();
    // The quote is escaped in the stored JSON. The first assignment from an empty list marks both
    // words as added and sets no value flag.
    QTest::newRow("dictionary") << Assign([](Settings& s) {
        s.setCustomDictionary({"声笺", "a\"b"});
    }) << "custom_dictionary" << QVariant(QByteArray(R"(["声笺","a\"b"])"))
                                << true << false << Fields{{"dictionary", "声笺|a\"b"}} << Fields{}
                                << marks({}, {"声笺", "a\"b"});
    // Each shortcut row expects one push and one shortcutsDidChange notification, with no mark.
    QTest::newRow("transcribe") << Assign([cmdK](Settings& s) { s.setTranscribeShortcut(cmdK); })
                                << "shortcut_transcribe" << QVariant(cmdK.toJsonData()) << true << true
                                << Fields{{"transcribe", cmdK.displayString()}} << Fields{} << Marks();
    QTest::newRow("translate") << Assign([cmdK](Settings& s) { s.setTranslateShortcut(cmdK); })
                               << "shortcut_translate" << QVariant(cmdK.toJsonData()) << true << true
                               << Fields{{"translate", cmdK.displayString()}} << Fields{} << Marks();
    QTest::newRow("aiRewrite") << Assign([cmdK](Settings& s) { s.setAiRewriteShortcut(cmdK); })
                               << "shortcut_ai_rewrite" << QVariant(cmdK.toJsonData()) << true << true
                               << Fields{{"aiRewrite", cmdK.displayString()}} << Fields{} << Marks();
    QTest::newRow("chat") << Assign([cmdK](Settings& s) { s.setChatShortcut(cmdK); }) << "shortcut_chat"
                          << QVariant(cmdK.toJsonData()) << true << true
                          << Fields{{"chat", cmdK.displayString()}} << Fields{} << Marks();
}

void TestSettings::storesEachAssignment()
{
    QFETCH(Assign, assign);
    QFETCH(QString, key);
    QFETCH(QVariant, storedValue);
    QFETCH(bool, pushes);
    QFETCH(bool, notifiesShortcuts);
    QFETCH(Fields, running);
    QFETCH(Fields, reloadChanges);
    QFETCH(Marks, marked);

    int pushCount = 0;
    auto settings = makeSettings(&pushCount);
    QObject observer;
    int notifications = 0;
    // The connection is tied to observer, a local, so it ends when this function returns.
    QObject::connect(settings.get(), &Settings::shortcutsDidChange, &observer, [&] { ++notifications; });

    const auto before = describe(*settings);
    assign(*settings);

    // The comparison is on QVariant, so the type matters: the boolean true differs from the text
    // "true". Word lists and shortcuts compare as byte arrays.
    QCOMPARE(m_defaults->value(key), storedValue);
    // Only the one key was written, and with a change of a synchronised value the mark that the
    // service has not got it yet, in the same step.
    for (const auto& other : allKeys()) {
        if (other != key)
            QVERIFY2(!m_defaults->contains(other), qPrintable(other));
    }
    QCOMPARE(describe(settings->unconfirmed()), describe(marked));
    // The store starts empty, so the marks key exists afterwards exactly when the row marks
    // something.
    QCOMPARE(m_defaults->contains(Settings::unconfirmedKey), !marked.isEmpty());
    QCOMPARE(pushCount, 0); // the push request is queued behind the assignment
    flushQueued();
    QCOMPARE(pushCount, pushes ? 1 : 0);
    QCOMPARE(notifications, notifiesShortcuts ? 1 : 0);

    // A new object over the same file sees the same value, and what the row says beyond it.
    m_defaults->sync();
    UserDefaults reopened(m_defaults->filePath());
    Settings reloaded(reopened);
    // For most rows the reloaded object matches the running one. The keyboard row differs, because
    // a new object takes that type's default shortcuts.
    QCOMPARE(describe(reloaded), withChanges(describe(*settings), reloadChanges));
    QCOMPARE(describe(reloaded.unconfirmed()), describe(marked));
    // Compared last: the running object changed only the fields the row names.
    QCOMPARE(describe(*settings), withChanges(before, running));
}

void TestSettings::reassigningTheSameValueStoresAndPushesWithoutChangeSignal()
{
    int pushes = 0;
    auto settings = makeSettings(&pushes);
    QSignalSpy enhancementSpy(settings.get(), &Settings::enhancementEnabledChanged);
    QSignalSpy chatSpy(settings.get(), &Settings::chatShortcutChanged);
    QSignalSpy positionSpy(settings.get(), &Settings::floatingWindowPositionChanged);

    // All three assign the values already shown: true and Bottom Right are the first-start values,
    // and the chat shortcut is read back from the object.
    settings->setEnhancementEnabled(true);
    settings->setChatShortcut(settings->chatShortcut());
    settings->setFloatingWindowPosition(FloatingWindowPosition::bottomRight);
    // Even an unchanged value is written again, and each assignment still queues a push, three in
    // all.
    QCOMPARE(m_defaults->value("enhancement_enabled"), QVariant(true));
    QCOMPARE(m_defaults->value("floating_window_position"), QVariant("Bottom Right"));
    QVERIFY(ShortcutConfig::fromJsonData(m_defaults->dataValue("shortcut_chat")) == settings->chatShortcut());
    flushQueued();
    QCOMPARE(pushes, 3);
    // Reassigning what is shown is no change to win over another computer's.
    QVERIFY(!settings->hasUnsyncedChange());
    QVERIFY(!m_defaults->contains(Settings::unconfirmedKey));
    // No change signal fires, because no value changed.
    QCOMPARE(enhancementSpy.count(), 0);
    QCOMPARE(chatSpy.count(), 0);
    QCOMPARE(positionSpy.count(), 0);

    // A real change emits once, with the new value as the signal's argument.
    settings->setEnhancementEnabled(false);
    settings->setFloatingWindowPosition(FloatingWindowPosition::topLeft);
    QCOMPARE(enhancementSpy.count(), 1);
    QCOMPARE(enhancementSpy.at(0).at(0), QVariant(false));
    QCOMPARE(positionSpy.count(), 1);
    QCOMPARE(positionSpy.at(0).at(0).value<FloatingWindowPosition>(), FloatingWindowPosition::topLeft);
}

void TestSettings::shortcutNotificationRunsBeforeThePush()
{
    QStringList events;
    auto settings = std::make_unique<Settings>(*m_defaults);
    QObject::connect(settings.get(), &Settings::localChangeWantsPush, [&] { events << "push"; });
    QObject observer;
    QObject::connect(settings.get(), &Settings::shortcutsDidChange, &observer,
                     [&] { events << "notify:" + settings->translateShortcut().displayString(); });
    settings->setTranslateShortcut({9, ShortcutConfig::optionMask, false, false});
    settings->setTranslateShortcut({9, ShortcutConfig::shiftMask, false, false});
    // Both notifications ran inside the setters and saw the new value. The pushes arrive only once
    // posted events are delivered.
    QCOMPARE(events, (QStringList{"notify:Alt + V", "notify:Shift + V"}));
    flushQueued();
    QCOMPARE(events, (QStringList{"notify:Alt + V", "notify:Shift + V", "push", "push"}));
}

void TestSettings::applyShortcuts_data()
{
    QTest::addColumn<QString>("startType");
    QTest::addColumn<Settings::KeyboardType>("type");
    QTest::addColumn<bool>("asRemote");
    QTest::addColumn<QStringList>("shown");

    // Display texts are in the order transcribe, translate, aiRewrite, chat.
    const QStringList mac{"Fn", "Fn + Caps Lock", "Fn + Space", "Fn + ;"};
    const QStringList windows{"Ctrl", "Ctrl + Caps Lock", "Ctrl + Space", "Ctrl + ;"};
    QTest::newRow("windows") << "mac" << Settings::KeyboardType::windows << false << windows;
    QTest::newRow("mac") << "windows" << Settings::KeyboardType::mac << false << mac;
    // Applying the type already set still replaces the user's shortcut and notifies four times.
    QTest::newRow("same type again") << "mac" << Settings::KeyboardType::mac << false << mac;
    // Inside applyRemote the same change is stored and notified but not pushed.
    QTest::newRow("mac while applying remote") << "windows" << Settings::KeyboardType::mac << true << mac;
}

void TestSettings::applyShortcuts()
{
    QFETCH(QString, startType);
    QFETCH(Settings::KeyboardType, type);
    QFETCH(bool, asRemote);
    QFETCH(QStringList, shown);

    // The start type is stored as text, so the loader picks that type's defaults for the untouched
    // shortcuts.
    m_defaults->setValue("keyboard_type", startType);
    // A user's own shortcut that the defaults replace.
    m_defaults->setValue("shortcut_ai_rewrite",
                         ShortcutConfig{0, ShortcutConfig::commandMask, false, true}.toJsonData());
    int pushes = 0;
    auto settings = makeSettings(&pushes);
    QObject observer;
    int notifications = 0;
    QObject::connect(settings.get(), &Settings::shortcutsDidChange, &observer, [&] { ++notifications; });

    if (asRemote)
        settings->applyRemote([&] { settings->applyShortcuts(type, Settings::defaultShortcuts(type)); });
    else
        settings->applyShortcuts(type, Settings::defaultShortcuts(type));
    flushQueued();

    QCOMPARE(settings->keyboardType(), type);
    QCOMPARE(m_defaults->value("keyboard_type"), QVariant(Settings::rawValue(type)));
    const QStringList keys{"shortcut_transcribe", "shortcut_translate", "shortcut_ai_rewrite",
                           "shortcut_chat"};
    const QList<ShortcutConfig> current{settings->transcribeShortcut(), settings->translateShortcut(),
                                        settings->aiRewriteShortcut(), settings->chatShortcut()};
    // Each shortcut must be the type's default: display text as listed, no push-to-talk, and
    // stored bytes that decode back to the same value.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(current[i].displayString(), shown[i]);
        QVERIFY(!current[i].isPushToTalk);
        QVERIFY(ShortcutConfig::fromJsonData(m_defaults->dataValue(keys[i])) == current[i]);
    }
    // One notification per shortcut always, and outside a remote apply one push each: four of
    // each.
    QCOMPARE(notifications, 4);
    QCOMPARE(pushes, asRemote ? 0 : 4);
}

void TestSettings::resetRestoresSynchronisedValuesOnlyWithoutPush()
{
    int pushes = 0;
    auto settings = makeSettings(&pushes);
    settings->setEnhancementEnabled(false);
    settings->setTranslateTargetLanguage("中文");
    settings->setShowFloatingWindow(false);
    settings->setFloatingWindowPosition(FloatingWindowPosition::topLeft);
    settings->setPreviewBeforeInsert(true);
    settings->setCustomDictionary({"a", "b"});
    settings->setHasCompletedSetup(true);
    settings->applyShortcuts(Settings::KeyboardType::mac,
                             Settings::defaultShortcuts(Settings::KeyboardType::mac));
    // A custom chat shortcut is set after the mac defaults, so the check can see that reset leaves
    // shortcuts alone.
    settings->setChatShortcut({8, ShortcutConfig::controlMask | ShortcutConfig::shiftMask, false, true});
    flushQueued();
    // Counting restarts after the pushes of these setup steps are delivered.
    pushes = 0;
    const auto beforeReset = describe(*settings);
    QSignalSpy dictionarySpy(settings.get(), &Settings::customDictionaryChanged);

    QVERIFY(settings->hasUnsyncedChange());
    settings->resetToDefaults();
    QVERIFY(!settings->isApplyingRemote());
    flushQueued();
    QCOMPARE(pushes, 0);
    // The dictionary signal fires once, as the list empties.
    QCOMPARE(dictionarySpy.count(), 1);
    // What was never pushed belonged to the account that left.
    QVERIFY(!settings->hasUnsyncedChange());
    QVERIFY(!m_defaults->contains(Settings::unconfirmedKey));

    // Only the synchronised values return to first start. Setup, the keyboard type and all four
    // shortcuts stay, including the custom "Ctrl + Shift + C".
    const auto expected = withChanges(kFirstStart, {{"setup", "done"},
                                                    {"keyboard", "mac"},
                                                    {"transcribe", beforeReset["transcribe"]},
                                                    {"translate", beforeReset["translate"]},
                                                    {"aiRewrite", beforeReset["aiRewrite"]},
                                                    {"chat", "Ctrl + Shift + C"}});
    QCOMPARE(describe(*settings), expected);
    // The defaults are stored, not only held.
    UserDefaults& stored = *m_defaults;
    QCOMPARE(stored.value("enhancement_enabled"), QVariant(true));
    QCOMPARE(stored.value("translate_target_language"), QVariant("English"));
    QCOMPARE(stored.value("show_floating_window"), QVariant(true));
    QCOMPARE(stored.value("floating_window_position"), QVariant("Bottom Right"));
    QCOMPARE(stored.value("preview_before_insert"), QVariant(false));
    // The empty list is stored as the bytes "[]".
    QCOMPARE(stored.value("custom_dictionary"), QVariant(QByteArray("[]")));
    Settings reloaded(stored);
    QCOMPARE(describe(reloaded), expected);
}

void TestSettings::applyRemoteStoresWithoutPushAndAlwaysLowersTheFlag()
{
    int pushes = 0;
    auto settings = makeSettings(&pushes);
    bool raisedInside = false;
    settings->applyRemote([&] {
        // The flag is raised while the closure runs.
        raisedInside = settings->isApplyingRemote();
        settings->setPreviewBeforeInsert(true);
        settings->setCustomDictionary({"x"});
        // A reset nested in a remote apply leaves the flag raised for the rest of it.
        settings->resetToDefaults();
        QVERIFY(settings->isApplyingRemote());
        settings->setTranslateTargetLanguage("Français");
    });
    QVERIFY(raisedInside);
    QVERIFY(!settings->isApplyingRemote());
    flushQueued();
    QCOMPARE(pushes, 0);
    QVERIFY(!settings->hasUnsyncedChange()); // the service's values are no local change
    // Values set inside the closure are still stored; only the push and the mark are skipped.
    QCOMPARE(m_defaults->value("translate_target_language"), QVariant("Français"));

    // A closure that throws does not leave every later local change without a push.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             settings->applyRemote([] { throw std::runtime_error("bad"); }));
    // The flag is down again after the exception leaves applyRemote, so the next local change
    // pushes once.
    QVERIFY(!settings->isApplyingRemote());
    settings->setEnhancementEnabled(false);
    flushQueued();
    QCOMPARE(pushes, 1);
}

void TestSettings::wordListEditsAreMarkedWordByWord_data()
{
    QTest::addColumn<QStringList>("confirmed"); // the list as the service last gave it
    QTest::addColumn<WordLists>("edits");       // the lists the user's edits assign, in turn
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");

    // The last edit for a word wins. A word added then removed ends as removed, a word removed
    // then re-added ends as added, and a new order marks nothing. Additions keep the order of the
    // edits.
    QTest::newRow("one word added") << QStringList{"a"} << WordLists{{"a", "b"}} << QStringList{"b"}
                                    << QStringList{};
    QTest::newRow("additions in the order they were made")
        << QStringList{} << WordLists{{"y"}, {"y", "x"}, {"y", "x", "z"}} << QStringList{"y", "x", "z"}
        << QStringList{};
    QTest::newRow("one word removed")
        << QStringList{"a", "b"} << WordLists{{"b"}} << QStringList{} << QStringList{"a"};
    QTest::newRow("added then removed: only the removal is left")
        << QStringList{"a"} << WordLists{{"a", "x"}, {"a"}} << QStringList{} << QStringList{"x"};
    QTest::newRow("removed then added back: only the addition is left")
        << QStringList{"a", "b"} << WordLists{{"a"}, {"a", "b"}} << QStringList{"b"} << QStringList{};
    QTest::newRow("a new order is no change")
        << QStringList{"a", "b"} << WordLists{{"b", "a"}} << QStringList{} << QStringList{};
    QTest::newRow("the list replaced at once")
        << QStringList{"a", "b"} << WordLists{{"c", "b", "d"}} << QStringList{"c", "d"} << QStringList{"a"};
    QTest::newRow("cleared") << QStringList{"a", "b"} << WordLists{{}} << QStringList{}
                             << QStringList{"a", "b"};
}

void TestSettings::wordListEditsAreMarkedWordByWord()
{
    QFETCH(QStringList, confirmed);
    QFETCH(WordLists, edits);
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    auto settings = makeSettings();
    // The confirmed list is set inside applyRemote, so it counts as the service's and carries no
    // marks.
    settings->applyRemote([&] { settings->setCustomDictionary(confirmed); });
    QVERIFY(!settings->hasUnsyncedChange());
    for (const auto& list : edits)
        settings->setCustomDictionary(list);
    // A word-list edit marks words only, never a value flag.
    const Marks expected{{}, added, removed};
    QCOMPARE(describe(settings->unconfirmed()), describe(expected));
    // Stored with the list itself, so a kill keeps them.
    m_defaults->sync();
    UserDefaults reopened(m_defaults->filePath());
    QCOMPARE(describe(Settings(reopened).unconfirmed()), describe(expected));
}

void TestSettings::confirmationTakesOnlyTheMarksTheServiceHolds_data()
{
    QTest::addColumn<Assign>("change"); // local changes from a state the service has confirmed
    QTest::addColumn<Assign>("confirm");
    QTest::addColumn<Marks>("left");

    // Two switches change, and "old" is replaced by "new" in a list confirmed as {"a","old"}.
    const Assign two = [](Settings& s) {
        s.setEnhancementEnabled(false);
        s.setPreviewBeforeInsert(true);
        s.setCustomDictionary({"a", "new"}); // from {"a", "old"}
    };
    // confirmValues clears only the named flags that are marked; naming an unmarked value changes
    // nothing.
    QTest::newRow("both preferences held")
        << two << Assign([](Settings& s) { s.confirmValues(V::enhancementEnabled | V::previewBeforeInsert); })
        << marks({}, {"new"}, {"old"});
    QTest::newRow("one preference held")
        << two << Assign([](Settings& s) { s.confirmValues(V::previewBeforeInsert); })
        << marks(V::enhancementEnabled, {"new"}, {"old"});
    QTest::newRow("an unmarked preference held")
        << two << Assign([](Settings& s) { s.confirmValues(V::showFloatingWindow); })
        << marks(V::enhancementEnabled | V::previewBeforeInsert, {"new"}, {"old"});
    // confirmWordList clears an added word the given list contains and a removed word it lacks;
    // the extra "b" does not matter.
    QTest::newRow("word list with the addition and without the removal") << two << Assign([](Settings& s) {
        s.confirmWordList({"b", "a", "new"});
    }) << marks(V::enhancementEnabled | V::previewBeforeInsert);
    QTest::newRow("word list still with the removed word") << two << Assign([](Settings& s) {
        s.confirmWordList({"a", "old", "new"});
    }) << marks(V::enhancementEnabled | V::previewBeforeInsert, {}, {"old"});
    // A list without "new" that still holds "old" confirms neither word mark.
    QTest::newRow("word list as it was before the changes") << two << Assign([](Settings& s) {
        s.confirmWordList({"a", "old"});
    }) << marks(V::enhancementEnabled | V::previewBeforeInsert, {"new"}, {"old"});
    QTest::newRow("everything dropped")
        << two << Assign([](Settings& s) { s.clearUnsyncedChange(); }) << Marks();
}

void TestSettings::confirmationTakesOnlyTheMarksTheServiceHolds()
{
    QFETCH(Assign, change);
    QFETCH(Assign, confirm);
    QFETCH(Marks, left);
    auto settings = makeSettings();
    settings->applyRemote([&] { settings->setCustomDictionary({"a", "old"}); });
    change(*settings);
    confirm(*settings);
    QCOMPARE(describe(settings->unconfirmed()), describe(left));
    // The marks key is removed from the store once nothing is left.
    QCOMPARE(m_defaults->contains(Settings::unconfirmedKey), !left.isEmpty());
    m_defaults->sync();
    UserDefaults reopened(m_defaults->filePath());
    QCOMPARE(describe(Settings(reopened).unconfirmed()), describe(left));
}

void TestSettings::storedMarksAreLoadedAndTheOldMarkMigrated_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<Marks>("loaded");

    const auto all = Settings::allSyncedValues();
    const QVariantMap words{{"custom_dictionary", json(R"(["a","b"])")}};
    // with adds the stored list ["a","b"] to a row, so the migration has local words to take.
    const auto with = [&words](QVariantMap map) {
        map.insert(words);
        return map;
    };
    QTest::newRow("nothing marked") << with({}) << Marks();
    // Stored names map to flags in any order, and the words load as given.
    QTest::newRow("marks as stored")
        << with({{"preferences_unconfirmed",
                  json(R"({"values":["previewBeforeInsert","enhancementEnabled"],"addedWords":["b"],)"
                       R"("removedWords":["c"]})")}})
        << marks(V::enhancementEnabled | V::previewBeforeInsert, {"b"}, {"c"});
    // A name that is not a synchronised value is skipped; the known name beside it still loads.
    QTest::newRow("names of no synchronised value are ignored")
        << with({{"preferences_unconfirmed", json(R"({"values":["keyboardType","showFloatingWindow"]})")}})
        << marks(V::showFloatingWindow);
    // The old mark cannot say what changed: no local value may be lost, and the words of the
    // other computers stay beside the local ones.
    QTest::newRow("old mark: every value, the local words added")
        << with({{"preferences_push_pending", true}}) << marks(all, {"a", "b"});
    QTest::newRow("old mark without words") << QVariantMap{{"preferences_push_pending", true}} << marks(all);
    QTest::newRow("old mark cleared") << with({{"preferences_push_pending", false}}) << Marks();
    // A marks entry whose values is not an array, or that is not JSON at all, is handled like the
    // old flag: every value, plus the stored words as added.
    QTest::newRow("damaged marks count as the old mark")
        << with({{"preferences_unconfirmed", json(R"({"values":"previewBeforeInsert"})")}})
        << marks(all, {"a", "b"});
    QTest::newRow("marks that are no JSON")
        << with({{"preferences_unconfirmed", json("{values")}}) << marks(all, {"a", "b"});
    // Old flag beside new marks gives every value. The added words are the stored added ones
    // followed by the local words, so "a", stored as removed but still in the list, ends up added
    // with no removal left.
    QTest::newRow("old mark beside new marks: both kept")
        << with({{"preferences_push_pending", true},
                 {"preferences_unconfirmed",
                  json(R"({"values":[],"addedWords":["z"],"removedWords":["a"]})")}})
        << marks(all, {"z", "a", "b"});
}

void TestSettings::storedMarksAreLoadedAndTheOldMarkMigrated()
{
    QFETCH(QVariantMap, stored);
    QFETCH(Marks, loaded);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m_defaults->setValue(it.key(), it.value());
    const auto settings = makeSettings();
    QCOMPARE(describe(settings->unconfirmed()), describe(loaded));
    // Loading rewrites nothing.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        QCOMPARE(m_defaults->value(it.key()), it.value());

    // The next stored mark writes the new form only.
    settings->setTranslateTargetLanguage("Deutsch");
    QVERIFY(!m_defaults->contains(Settings::legacyPushPendingKey));
    m_defaults->sync();
    UserDefaults reopened(m_defaults->filePath());
    // The reloaded marks are the loaded ones plus the new flag, so the migrated marks survived in
    // the new form.
    Marks now = loaded;
    now.values |= V::translateTargetLanguage;
    QCOMPARE(describe(Settings(reopened).unconfirmed()), describe(now));
}

void TestSettings::wordListKeepsWhatFits_data()
{
    QTest::addColumn<WordsArrive>("how");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("kept");

    // full holds most−1 short words and one word of exactly the longest allowed length, reaching
    // both limits at once.
    constexpr int most = int(Settings::maxDictionaryWords);
    const QString longest(Settings::maxDictionaryWordLength, u'x');
    const QStringList full = numberedWords(most - 1) << longest;
    QTest::newRow("at both limits") << WordsArrive::assigned << full << full;
    // Words past the count limit are dropped from the end, keeping the first ones.
    QTest::newRow("one word too many")
        << WordsArrive::assigned << numberedWords(most + 1) << numberedWords(most);
    // A word one character over the length limit is dropped, and the rest keep their order.
    QTest::newRow("a word too long is left out, the others keep their order")
        << WordsArrive::assigned << QStringList{"a", longest + "y", "b"} << QStringList{"a", "b"};
    QTest::newRow("a larger list from the account")
        << WordsArrive::fromTheAccount << numberedWords(most + 500) << numberedWords(most);
    // The over-long word is dropped before counting, so it takes no place and the first `most`
    // numbered words are kept.
    QTest::newRow("a larger list stored by an earlier version")
        << WordsArrive::storedBefore << QStringList{longest + "y"} + numberedWords(most + 1)
        << numberedWords(most);
}

void TestSettings::wordListKeepsWhatFits()
{
    QFETCH(WordsArrive, how);
    QFETCH(QStringList, given);
    QFETCH(QStringList, kept);

    // An earlier version's list is written before the object exists.
    if (how == WordsArrive::storedBefore)
        m_defaults->setValue(Settings::customDictionaryKey, wordListJson(given));
    auto settings = makeSettings();
    QSignalSpy changed(settings.get(), &Settings::customDictionaryChanged);
    if (how == WordsArrive::assigned)
        settings->setCustomDictionary(given);
    else if (how == WordsArrive::fromTheAccount)
        settings->applyRemote([&] { settings->setCustomDictionary(given); });

    QCOMPARE(settings->customDictionary(), kept);
    // What is stored is what is kept; loading alone writes nothing.
    QCOMPARE(m_defaults->dataValue(Settings::customDictionaryKey),
             wordListJson(how == WordsArrive::storedBefore ? given : kept));
    // The spy starts after construction, so only the two setter paths are checked for exactly one
    // signal carrying the kept list.
    if (how != WordsArrive::storedBefore) {
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toStringList(), kept);
    }
    // A fresh object over the store gives the kept list on all three paths.
    QCOMPARE(Settings(*m_defaults).customDictionary(), kept);
}

void TestSettings::displayString_data()
{
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<QString>("shown");

    using S = ShortcutConfig;
    // A tap shows the tapped modifier's name alone, with "按住 " before it for push-to-talk. A tap
    // ignores modifier bits, and a code that is no modifier shows "?".
    QTest::newRow("Fn tap") << S{63, 0, true, false} << "Fn";
    QTest::newRow("push-to-talk Fn tap") << S{63, 0, true, true} << "按住 Fn";
    QTest::newRow("right Option tap") << S{61, 0, true, false} << "Alt";
    QTest::newRow("left Option tap") << S{58, 0, true, false} << "Alt";
    QTest::newRow("right Command tap") << S{54, 0, true, false} << "Super";
    QTest::newRow("right Shift tap") << S{60, 0, true, false} << "Shift";
    QTest::newRow("right Control tap held") << S{62, 0, true, true} << "按住 Ctrl";
    QTest::newRow("Caps Lock tap") << S{57, 0, true, false} << "Caps Lock";
    QTest::newRow("tap on a non-modifier key") << S{64, 0, true, false} << "?";
    QTest::newRow("tap ignores modifier bits") << S{59, S::fnMask | S::commandMask, true, false} << "Ctrl";
    // A chord lists its modifiers in the fixed order Fn, Ctrl, Alt, Shift, Super, then the key
    // name; push-to-talk adds nothing to a chord.
    QTest::newRow("Shift before Super")
        << S{36, S::commandMask | S::shiftMask, false, false} << "Shift + Super + Return";
    QTest::newRow("every modifier in order")
        << S{49, S::commandMask | S::shiftMask | S::optionMask | S::controlMask | S::fnMask, false, false}
        << "Fn + Ctrl + Alt + Shift + Super + Space";
    QTest::newRow("unnamed key code") << S{10, S::fnMask, false, false} << "Fn + Key10";
    QTest::newRow("no modifiers") << S{53, 0, false, false} << "Escape";
    QTest::newRow("push-to-talk chord shows no hold") << S{41, S::controlMask, false, true} << "Ctrl + ;";
    // Bits outside the known masks are left out of the text.
    QTest::newRow("unknown modifier bits are not shown")
        << S{0, 0x1 | S::optionMask, false, false} << "Alt + A";
    QTest::newRow("Caps Lock as a key") << S{57, S::controlMask, false, false} << "Ctrl + Caps Lock";
}

void TestSettings::displayString()
{
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(QString, shown);
    QCOMPARE(shortcut.displayString(), shown);
}

using KeyLabels = QHash<quint32, QString>;

void TestSettings::shortcutTextInALayout_data()
{
    QTest::addColumn<KeyLabels>("labels"); // what keys type in the active layout
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<QString>("shown");

    using S = ShortcutConfig;
    // The fake layout maps key codes to what they type; codes it does not map fall back to the
    // built-in names, as the "'" row shows.
    const KeyLabels french{{41, "M"}, {46, ","}, {0, "Q"}, {49, "X"}, {57, "X"}};
    const KeyLabels german{{41, "Ö"}, {16, "Z"}};
    QTest::newRow("French: the US ; key") << french << S{41, S::controlMask, false, false} << "Ctrl + M";
    QTest::newRow("French: the US M key") << french << S{46, S::controlMask, false, false} << "Ctrl + ,";
    QTest::newRow("French: the US A key") << french << S{0, S::optionMask, false, false} << "Alt + Q";
    QTest::newRow("German: the US ; key") << german << S{41, S::controlMask, false, false} << "Ctrl + Ö";
    QTest::newRow("German: the US Y key") << german << S{16, S::commandMask, false, false} << "Super + Z";
    QTest::newRow("a key the layout names not")
        << german << S{39, S::controlMask, false, false} << "Ctrl + '";
    // Space, Caps Lock and taps keep their own names even where the layout maps their codes.
    QTest::newRow("Space keeps its name") << french << S{49, S::controlMask, false, false} << "Ctrl + Space";
    QTest::newRow("Caps Lock keeps its name")
        << french << S{57, S::controlMask, false, false} << "Ctrl + Caps Lock";
    QTest::newRow("a tap keeps its name") << french << S{59, 0, true, false} << "Ctrl";
    QTest::newRow("no layout") << KeyLabels{} << S{41, S::controlMask, false, false} << "Ctrl + ;";
}

void TestSettings::shortcutTextInALayout()
{
    QFETCH(KeyLabels, labels);
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(QString, shown);
    FakeKeyboardLayout layout;
    layout.labels = labels;
    // The layout is the third constructor argument; shortcutText uses it while displayString does
    // not.
    Settings settings(*m_defaults, nullptr, &layout);
    QCOMPARE(settings.shortcutText(shortcut), shown);
}

void TestSettings::shortcutNamesFollowTheLayout()
{
    FakeKeyboardLayout layout;
    Settings settings(*m_defaults, nullptr, &layout);
    settings.setChatShortcut(ShortcutConfig{41, ShortcutConfig::controlMask, false, false});
    QSignalSpy renamed(&settings, &Settings::shortcutNamesChanged);
    QSignalSpy stored(&settings, &Settings::shortcutsDidChange);
    QCOMPARE(settings.shortcutText(settings.chatShortcut()), QStringLiteral("Ctrl + ;"));

    // Switching the layout emits shortcutNamesChanged once, and the same shortcut now reads with
    // the new label.
    layout.switchTo({{41, QStringLiteral("M")}});
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(settings.shortcutText(settings.chatShortcut()), QStringLiteral("Ctrl + M"));
    // The same key: nothing is stored or registered anew.
    QCOMPARE(stored.count(), 0);
    QCOMPARE(settings.chatShortcut(), (ShortcutConfig{41, ShortcutConfig::controlMask, false, false}));
}

void TestSettings::keyNamesAndModifierSymbols_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("modifierSymbol");

    // keyName names letters, digits, some punctuation and a few other keys, and gives "Key" plus
    // the number for the rest. modifierSymbol names modifier codes and gives "?" otherwise; Caps
    // Lock has both names. The largest 32-bit code formats in full.
    QTest::newRow("0") << 0u << "A"
                       << "?";
    QTest::newRow("9") << 9u << "V"
                       << "?";
    QTest::newRow("10") << 10u << "Key10"
                        << "?";
    QTest::newRow("22") << 22u << "6"
                        << "?";
    QTest::newRow("23") << 23u << "5"
                        << "?";
    QTest::newRow("39") << 39u << "'"
                        << "?";
    QTest::newRow("42") << 42u << "\\"
                        << "?";
    QTest::newRow("50") << 50u << "`"
                        << "?";
    QTest::newRow("51") << 51u << "Delete"
                        << "?";
    QTest::newRow("52") << 52u << "Key52"
                        << "?";
    QTest::newRow("53") << 53u << "Escape"
                        << "?";
    QTest::newRow("55") << 55u << "Key55"
                        << "Super";
    QTest::newRow("56") << 56u << "Key56"
                        << "Shift";
    QTest::newRow("57") << 57u << "Caps Lock"
                        << "Caps Lock";
    QTest::newRow("59") << 59u << "Key59"
                        << "Ctrl";
    QTest::newRow("63") << 63u << "Key63"
                        << "Fn";
    QTest::newRow("122") << 122u << "Key122"
                         << "?";
    QTest::newRow("largest") << 4294967295u << "Key4294967295"
                             << "?";
}

void TestSettings::keyNamesAndModifierSymbols()
{
    QFETCH(quint32, code);
    QFETCH(QString, keyName);
    QFETCH(QString, modifierSymbol);
    QCOMPARE(ShortcutConfig::keyName(code), keyName);
    QCOMPARE(ShortcutConfig::modifierSymbol(code), modifierSymbol);
}

void TestSettings::shortcutJsonDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<ShortcutConfig>("expected");

    using S = ShortcutConfig;
    // keyCode, modifiers and isModifierTap are required. isPushToTalk may be missing or null, and
    // then it is false. Extra keys are ignored.
    QTest::newRow("all four")
        << json(R"({"keyCode":41,"modifiers":262144,"isModifierTap":false,"isPushToTalk":true})") << true
        << S{41, 0x40000, false, true};
    QTest::newRow("push-to-talk absent")
        << json(R"({"keyCode":63,"modifiers":0,"isModifierTap":true})") << true << S{63, 0, true, false};
    QTest::newRow("push-to-talk null")
        << json(R"({"keyCode":63,"modifiers":0,"isModifierTap":true,"isPushToTalk":null})") << true
        << S{63, 0, true, false};
    QTest::newRow("extra keys ignored")
        << json(R"({"keyCode":1,"modifiers":0,"isModifierTap":false,"label":"x"})") << true
        << S{1, 0, false, false};
    // Both numbers accept the full unsigned 32-bit range.
    QTest::newRow("largest values")
        << json(R"({"keyCode":4294967295,"modifiers":4294967295,"isModifierTap":false})") << true
        << S{4294967295u, 4294967295u, false, false};
    QTest::newRow("keyCode missing") << json(R"({"modifiers":0,"isModifierTap":true})") << false << S{};
    QTest::newRow("modifiers missing") << json(R"({"keyCode":63,"isModifierTap":true})") << false << S{};
    QTest::newRow("isModifierTap missing") << json(R"({"keyCode":63,"modifiers":0})") << false << S{};
    // Required values must have their JSON type: a null or number in place of a boolean fails, and
    // so does text in the push-to-talk field.
    QTest::newRow("isModifierTap null")
        << json(R"({"keyCode":63,"modifiers":0,"isModifierTap":null})") << false << S{};
    QTest::newRow("isModifierTap as number")
        << json(R"({"keyCode":63,"modifiers":0,"isModifierTap":1})") << false << S{};
    QTest::newRow("push-to-talk as text")
        << json(R"({"keyCode":63,"modifiers":0,"isModifierTap":true,"isPushToTalk":"yes"})") << false << S{};
    // Numbers must be whole and fit in 32 unsigned bits; -1, 41.5 and 4294967296 all fail.
    QTest::newRow("negative key code")
        << json(R"({"keyCode":-1,"modifiers":0,"isModifierTap":true})") << false << S{};
    QTest::newRow("fractional key code")
        << json(R"({"keyCode":41.5,"modifiers":0,"isModifierTap":true})") << false << S{};
    QTest::newRow("key code beyond 32 bits")
        << json(R"({"keyCode":4294967296,"modifiers":0,"isModifierTap":true})") << false << S{};
    QTest::newRow("key code as text")
        << json(R"({"keyCode":"41","modifiers":0,"isModifierTap":true})") << false << S{};
    // Only a JSON object decodes; an array, non-JSON text or empty input gives no value.
    QTest::newRow("array") << json("[41,0,false]") << false << S{};
    QTest::newRow("not JSON") << json("keyCode=41") << false << S{};
    QTest::newRow("empty") << QByteArray() << false << S{};
}

void TestSettings::shortcutJsonDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, decodes);
    QFETCH(ShortcutConfig, expected);
    const auto decoded = ShortcutConfig::fromJsonData(data);
    QCOMPARE(decoded.has_value(), decodes);
    if (decodes)
        QVERIFY(*decoded == expected);
}

void TestSettings::shortcutJsonRoundTrip()
{
    const ShortcutConfig shortcut{36, ShortcutConfig::commandMask | ShortcutConfig::fnMask, false, true};
    const auto object = QJsonDocument::fromJson(shortcut.toJsonData()).object();
    // QJsonObject lists its keys sorted, so this checks that exactly these four are written and no
    // others.
    QCOMPARE(object.keys(), (QStringList{"isModifierTap", "isPushToTalk", "keyCode", "modifiers"}));
    QCOMPARE(object.value("modifiers").toInteger(), 0x900000);
    QCOMPARE(object.value("isPushToTalk").toBool(), true);
    QVERIFY(ShortcutConfig::fromJsonData(shortcut.toJsonData()) == shortcut);
    // isPushToTalk takes part in equality: the same chord without it compares unequal.
    QVERIFY(shortcut !=
            (ShortcutConfig{36, ShortcutConfig::commandMask | ShortcutConfig::fnMask, false, false}));
}

// Builds a QCoreApplication with no GUI, which gives flushQueued an event queue to deliver.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
