/*
 * Holds the app's preferences in memory, reads them once from the user defaults store when
 * constructed, and writes each one back on every assignment. Five values and the word list are
 * synced: a real local change adds a mark of what the service has not confirmed, kept in the store
 * as a compact JSON object, and assignments queue a localChangeWantsPush signal. applyRemote() and
 * resetToDefaults() raise m_isApplyingRemote so that assignments made inside them neither mark nor
 * ask for a push. confirmValues() and confirmWordList() drop marks once the service holds them.
 * Shortcuts, keyboard type and setup state are stored locally and never marked.
 */
#include "foundation/Settings.h"

#include "platform/Installed.h"
#include "platform/KeyboardLayout.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSet>

// Keys in the user defaults store. Renaming one leaves what was stored under the old key unread,
// so the value loads as its default.
const QString Settings::enhancementEnabledKey = QStringLiteral("enhancement_enabled");
const QString Settings::translateTargetLanguageKey = QStringLiteral("translate_target_language");
const QString Settings::showFloatingWindowKey = QStringLiteral("show_floating_window");
const QString Settings::floatingWindowPositionKey = QStringLiteral("floating_window_position");
const QString Settings::previewBeforeInsertKey = QStringLiteral("preview_before_insert");
const QString Settings::hasCompletedSetupKey = QStringLiteral("has_completed_setup");
const QString Settings::keyboardTypeKey = QStringLiteral("keyboard_type");
const QString Settings::transcribeShortcutKey = QStringLiteral("shortcut_transcribe");
const QString Settings::translateShortcutKey = QStringLiteral("shortcut_translate");
const QString Settings::aiRewriteShortcutKey = QStringLiteral("shortcut_ai_rewrite");
const QString Settings::chatShortcutKey = QStringLiteral("shortcut_chat");
const QString Settings::customDictionaryKey = QStringLiteral("custom_dictionary");
const QString Settings::unconfirmedKey = QStringLiteral("preferences_unconfirmed");
// Earlier form of the marks: a single flag saying something was pending. It is read at load and
// removed at the next store.
const QString Settings::legacyPushPendingKey = QStringLiteral("preferences_push_pending");
// The synced values, in the order their names are written to the stored marks; allSyncedValues()
// ORs all of them together.
const QList<Settings::SyncedValue> Settings::syncedValues = {
    SyncedValue::enhancementEnabled,  SyncedValue::translateTargetLanguage,
    SyncedValue::showFloatingWindow,  SyncedValue::floatingWindowPosition,
    SyncedValue::previewBeforeInsert,
};

namespace {

// Used both when nothing is stored and by resetToDefaults(), so the two agree.
const QString kDefaultTargetLanguage = QStringLiteral("English");

// A JSON array of strings; anything else (damaged data, another element type) is no list.
QStringList decodeStringList(const QByteArray& data)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    // A parse error or a non-array yields an empty list, so a damaged entry loads as an empty
    // dictionary instead of failing.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QStringList list;
    for (const auto& value : document.array()) {
        // One element that is not a string discards the whole list, e.g. ["a", 1] decodes to an
        // empty list.
        if (!value.isString())
            return {};
        list << value.toString();
    }
    return list;
}

// The array of strings under `key` of `object`; none when it is there and is anything else.
std::optional<QStringList> stringArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // An absent member counts as an empty list, so stored marks that lack a member still load.
    // Only a member of the wrong shape gives nullopt.
    if (value.isUndefined())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const auto& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list << element.toString();
    }
    return list;
}

const QString kValuesMember = QStringLiteral("values");
const QString kAddedMember = QStringLiteral("addedWords");
const QString kRemovedMember = QStringLiteral("removedWords");

// The words of a list that fit its bounds, in their order; what does not fit is told in the log.
QStringList dictionaryThatFits(const QStringList& words)
{
    QStringList kept;
    qsizetype tooLong = 0;
    for (const QString& word : words) {
        // Words that are too long are dropped wherever they stand. Once the cap is reached, later
        // fitting words are dropped too but are not counted in tooLong, so the log gives the total
        // and the kept count.
        if (word.size() > Settings::maxDictionaryWordLength)
            ++tooLong;
        else if (kept.size() < Settings::maxDictionaryWords)
            kept << word;
    }
    // Fires whenever anything was dropped, whether for length or for the word cap.
    if (kept.size() < words.size())
        qCWarning(lcSettings,
                  "The word list holds %lld words, %lld of them longer than %lld characters; the %lld that "
                  "fit are kept",
                  qlonglong(words.size()), qlonglong(tooLong), qlonglong(Settings::maxDictionaryWordLength),
                  qlonglong(kept.size()));
    return kept;
}

// Keeps isApplyingRemote raised for a scope, and restores the previous value even when the
// scope is left by an exception or nested inside another remote apply.
class ApplyingRemoteScope {
public:
    // Saves the flag before raising it, so a nested scope restores true rather than false when it
    // ends.
    explicit ApplyingRemoteScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~ApplyingRemoteScope() { m_flag = m_previous; }
    // Not copyable, so no second object can restore the flag out of turn.
    ApplyingRemoteScope(const ApplyingRemoteScope&) = delete;
    ApplyingRemoteScope& operator=(const ApplyingRemoteScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

// Returns the instance installed through Installed; nothing here creates one.
Settings& Settings::shared()
{
    return Installed<Settings>::get();
}

Settings::Settings(UserDefaults& defaults, QObject* parent, const KeyboardLayout* layout)
    : QObject(parent), m_defaults(defaults), m_layout(layout)
{
    // Shortcut names depend on the keyboard layout, so a layout change is passed on as
    // shortcutNamesChanged. With a null layout nothing is connected.
    if (m_layout)
        connect(m_layout, &KeyboardLayout::layoutChanged, this, &Settings::shortcutNamesChanged);
    m_enhancementEnabled = m_defaults.boolValue(enhancementEnabledKey, true);
    m_translateTargetLanguage = m_defaults.stringValue(translateTargetLanguageKey, kDefaultTargetLanguage);

    // Only an explicit "mac" keeps the Fn-based set: without Fn on X11, windows is the default.
    m_keyboardType = m_defaults.stringValue(keyboardTypeKey) == rawValue(KeyboardType::mac)
                         ? KeyboardType::mac
                         : KeyboardType::windows;

    // The built-in set depends on the keyboard type, so the type must be read first. Each stored
    // shortcut that is missing or fails to decode falls back to its own built-in, independently of
    // the other three.
    const auto builtIn = defaultShortcuts(m_keyboardType);
    const auto load = [this](const QString& key, const ShortcutConfig& fallback) {
        return ShortcutConfig::fromJsonData(m_defaults.dataValue(key)).value_or(fallback);
    };
    m_transcribeShortcut = load(transcribeShortcutKey, builtIn.transcribe);
    m_translateShortcut = load(translateShortcutKey, builtIn.translate);
    m_aiRewriteShortcut = load(aiRewriteShortcutKey, builtIn.aiRewrite);
    m_chatShortcut = load(chatShortcutKey, builtIn.chat);

    // The stored list is also fitted to the bounds on load, so a list written under looser bounds
    // never comes in over them. Nothing is written back here.
    m_customDictionary = dictionaryThatFits(decodeStringList(m_defaults.dataValue(customDictionaryKey)));
    m_showFloatingWindow = m_defaults.boolValue(showFloatingWindowKey, true);
    // An unknown stored position name falls back to bottom right, just as a missing one does.
    m_floatingWindowPosition =
        floatingWindowPositionFromRawValue(
            m_defaults.stringValue(floatingWindowPositionKey, QStringLiteral("Bottom Right")))
            .value_or(FloatingWindowPosition::bottomRight);
    m_previewBeforeInsert = m_defaults.boolValue(previewBeforeInsertKey, false);
    m_hasCompletedSetup = m_defaults.boolValue(hasCompletedSetupKey, false);
    // Read last because the unknown case copies m_customDictionary, which must already be loaded.
    m_unconfirmed = loadUnconfirmed();
}

Settings::UnconfirmedChanges Settings::loadUnconfirmed() const
{
    UnconfirmedChanges marks;
    // Nothing is rewritten here: the new form replaces the earlier one with the next stored mark.
    bool unknown = m_defaults.boolValue(legacyPushPendingKey, false);
    if (m_defaults.contains(unconfirmedKey)) {
        QJsonParseError error;
        const auto document = QJsonDocument::fromJson(m_defaults.dataValue(unconfirmedKey), &error);
        // object() of a non-object is empty and its members read as absent, so all checks are
        // judged together below. A parse error, a non-object or any member of the wrong shape all
        // count as unknown.
        const QJsonObject object = document.object();
        const auto names = stringArray(object, kValuesMember);
        const auto added = stringArray(object, kAddedMember);
        const auto removed = stringArray(object, kRemovedMember);
        if (error.error != QJsonParseError::NoError || !document.isObject() || !names || !added || !removed) {
            unknown = true; // something was unconfirmed, but not what
        } else {
            // Stored names that match none of the synced values are ignored.
            for (const SyncedValue value : syncedValues) {
                if (names->contains(syncedValueName(value)))
                    marks.values |= value;
            }
            marks.addedWords = *added;
            // A word found in both lists is kept only as added, so the two lists stay disjoint.
            for (const QString& word : *removed) {
                if (!marks.addedWords.contains(word))
                    marks.removedWords << word;
            }
        }
    }
    if (unknown) {
        // Which values changed is unknown: each of the five counts as changed here, so that no
        // local change is lost, and the local words count as added, so that the other
        // computers' words are kept beside them. A removal made here may come back.
        marks.values = allSyncedValues();
        // Example: local words [a, b] with stored removed [b] give removed [] and added [a, b].
        for (const QString& word : m_customDictionary) {
            marks.removedWords.removeAll(word);
            if (!marks.addedWords.contains(word))
                marks.addedWords << word;
        }
    }
    return marks;
}

void Settings::storeUnconfirmed()
{
    // Empty marks are stored as no entry at all, not as an empty object. The contains() check
    // avoids a needless remove.
    if (m_unconfirmed.isEmpty()) {
        if (m_defaults.contains(unconfirmedKey))
            m_defaults.remove(unconfirmedKey);
    } else {
        QJsonArray names;
        // Names follow the order of syncedValues, not the order in which the bits were set.
        for (const SyncedValue value : syncedValues) {
            if (m_unconfirmed.values.testFlag(value))
                names << syncedValueName(value);
        }
        const QJsonObject object{{kValuesMember, names},
                                 {kAddedMember, QJsonArray::fromStringList(m_unconfirmed.addedWords)},
                                 {kRemovedMember, QJsonArray::fromStringList(m_unconfirmed.removedWords)}};
        m_defaults.setValue(unconfirmedKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    // The earlier form is removed on every store, since the new object now carries what it stood
    // for.
    if (m_defaults.contains(legacyPushPendingKey))
        m_defaults.remove(legacyPushPendingKey);
}

Settings::SyncedValues Settings::allSyncedValues()
{
    SyncedValues all;
    for (const SyncedValue value : syncedValues)
        all |= value;
    return all;
}

// These are the names kept in the stored marks. Renaming one means a stored mark under the old
// name is ignored at load.
QString Settings::syncedValueName(SyncedValue value)
{
    switch (value) {
    case SyncedValue::enhancementEnabled:
        return QStringLiteral("enhancementEnabled");
    case SyncedValue::translateTargetLanguage:
        return QStringLiteral("translateTargetLanguage");
    case SyncedValue::showFloatingWindow:
        return QStringLiteral("showFloatingWindow");
    case SyncedValue::floatingWindowPosition:
        return QStringLiteral("floatingWindowPosition");
    case SyncedValue::previewBeforeInsert:
        return QStringLiteral("previewBeforeInsert");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString Settings::rawValue(KeyboardType type)
{
    return type == KeyboardType::mac ? QStringLiteral("mac") : QStringLiteral("windows");
}

// Inverse of rawValue(): anything other than the two exact lowercase strings gives nullopt.
std::optional<Settings::KeyboardType> Settings::keyboardTypeFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("mac"))
        return KeyboardType::mac;
    if (raw == QLatin1String("windows"))
        return KeyboardType::windows;
    return std::nullopt;
}

// Ties each shortcut's display name to its slot in ShortcutSet, its getter, its setter and its
// change signal, so that applyShortcuts() can handle all four in one loop.
const std::array<Settings::ShortcutField, 4> Settings::shortcutFields{{
    {"Transcribe", &ShortcutSet::transcribe, &Settings::transcribeShortcut, &Settings::setTranscribeShortcut,
     &Settings::transcribeShortcutChanged},
    {"Translate", &ShortcutSet::translate, &Settings::translateShortcut, &Settings::setTranslateShortcut,
     &Settings::translateShortcutChanged},
    {"AI Rewrite", &ShortcutSet::aiRewrite, &Settings::aiRewriteShortcut, &Settings::setAiRewriteShortcut,
     &Settings::aiRewriteShortcutChanged},
    {"AI Chat", &ShortcutSet::chat, &Settings::chatShortcut, &Settings::setChatShortcut,
     &Settings::chatShortcutChanged},
}};

// With the windows type, both the main modifier and the transcribe key are Control; with mac, both
// are Fn. Translate, rewrite and chat all combine with the main modifier.
Settings::ShortcutSet Settings::defaultShortcuts(KeyboardType type)
{
    const bool windows = type == KeyboardType::windows;
    const quint32 main = windows ? ShortcutConfig::controlMask : ShortcutConfig::fnMask;
    ShortcutSet set;
    set.transcribe = {windows ? ShortcutConfig::controlKey : ShortcutConfig::fnKey, 0, true, false};
    set.translate = {ShortcutConfig::capsLockKey, main, false, false};
    set.aiRewrite = {49, main, false, false}; // Space
    set.chat = {41, main, false, false};      // ;
    return set;
}

void Settings::applyRemote(const std::function<void()>& apply)
{
    // The scope, not apply, restores the flag, so an exception thrown by apply still leaves the
    // flag as it was before.
    ApplyingRemoteScope scope(m_isApplyingRemote);
    // An empty function only raises and lowers the flag.
    if (apply)
        apply();
}

void Settings::resetToDefaults()
{
    // Inside the scope each setter still stores and signals but neither marks nor queues a push.
    ApplyingRemoteScope scope(m_isApplyingRemote);
    setEnhancementEnabled(true);
    setTranslateTargetLanguage(kDefaultTargetLanguage);
    setShowFloatingWindow(true);
    setFloatingWindowPosition(FloatingWindowPosition::bottomRight);
    setPreviewBeforeInsert(false);
    setCustomDictionary({});
    // What was not pushed belonged to the account that is leaving.
    clearUnsyncedChange();
}

// Every store rule runs on each assignment, also when the value is unchanged (the user defaults
// and the push request follow every assignment); the change signal and the mark of a change the
// service has not confirmed follow only a real change: reassigning what is shown is no change
// that should win over another computer's.

void Settings::setEnhancementEnabled(bool value)
{
    // Compared before the assignment, since the old value is gone afterwards.
    const bool changed = m_enhancementEnabled != value;
    m_enhancementEnabled = value;
    m_defaults.setValue(enhancementEnabledKey, value);
    if (changed) {
        markLocalChange(SyncedValue::enhancementEnabled);
        Q_EMIT enhancementEnabledChanged(value);
    }
    scheduleSyncIfLocalChange();
}

void Settings::setTranslateTargetLanguage(const QString& value)
{
    const bool changed = m_translateTargetLanguage != value;
    m_translateTargetLanguage = value;
    m_defaults.setValue(translateTargetLanguageKey, value);
    if (changed) {
        markLocalChange(SyncedValue::translateTargetLanguage);
        Q_EMIT translateTargetLanguageChanged(value);
    }
    scheduleSyncIfLocalChange();
}

void Settings::setShowFloatingWindow(bool value)
{
    const bool changed = m_showFloatingWindow != value;
    m_showFloatingWindow = value;
    m_defaults.setValue(showFloatingWindowKey, value);
    if (changed) {
        markLocalChange(SyncedValue::showFloatingWindow);
        Q_EMIT showFloatingWindowChanged(value);
    }
    scheduleSyncIfLocalChange();
}

void Settings::setFloatingWindowPosition(FloatingWindowPosition value)
{
    const bool changed = m_floatingWindowPosition != value;
    m_floatingWindowPosition = value;
    // Stored under its raw name by the free function ::rawValue, not by Settings::rawValue, which
    // takes a KeyboardType.
    m_defaults.setValue(floatingWindowPositionKey, ::rawValue(value));
    if (changed) {
        markLocalChange(SyncedValue::floatingWindowPosition);
        Q_EMIT floatingWindowPositionChanged(value);
    }
    scheduleSyncIfLocalChange();
}

void Settings::setPreviewBeforeInsert(bool value)
{
    const bool changed = m_previewBeforeInsert != value;
    m_previewBeforeInsert = value;
    m_defaults.setValue(previewBeforeInsertKey, value);
    if (changed) {
        markLocalChange(SyncedValue::previewBeforeInsert);
        Q_EMIT previewBeforeInsertChanged(value);
    }
    scheduleSyncIfLocalChange();
}

// Setup state stays local: it is stored and signalled but never marked or pushed.
void Settings::setHasCompletedSetup(bool value)
{
    const bool changed = m_hasCompletedSetup != value;
    m_hasCompletedSetup = value;
    m_defaults.setValue(hasCompletedSetupKey, value);
    if (changed)
        Q_EMIT hasCompletedSetupChanged(value);
}

// Keyboard type stays local too: it is stored and signalled, with no mark and no push request.
void Settings::setKeyboardType(KeyboardType value)
{
    const bool changed = m_keyboardType != value;
    m_keyboardType = value;
    m_defaults.setValue(keyboardTypeKey, rawValue(value));
    if (changed)
        Q_EMIT keyboardTypeChanged(value);
}

void Settings::applyShortcuts(KeyboardType type, const ShortcutSet& set)
{
    setKeyboardType(type);
    // Each shortcut goes through its own setter, so one call queues four push requests and emits
    // shortcutsDidChange four times.
    for (const ShortcutField& field : shortcutFields)
        (this->*field.set)(set.*field.slot);
}

QString Settings::shortcutText(const ShortcutConfig& shortcut) const
{
    // The layout, null or not, is passed as it is to displayString.
    return shortcut.displayString(m_layout);
}

void Settings::setTranscribeShortcut(const ShortcutConfig& value)
{
    const bool changed = m_transcribeShortcut != value;
    m_transcribeShortcut = value;
    // Unlike the synced setters, the change signal comes before the save. The save runs on every
    // assignment.
    if (changed)
        Q_EMIT transcribeShortcutChanged(value);
    saveShortcut(value, transcribeShortcutKey);
}

void Settings::setTranslateShortcut(const ShortcutConfig& value)
{
    const bool changed = m_translateShortcut != value;
    m_translateShortcut = value;
    if (changed)
        Q_EMIT translateShortcutChanged(value);
    saveShortcut(value, translateShortcutKey);
}

void Settings::setAiRewriteShortcut(const ShortcutConfig& value)
{
    const bool changed = m_aiRewriteShortcut != value;
    m_aiRewriteShortcut = value;
    if (changed)
        Q_EMIT aiRewriteShortcutChanged(value);
    saveShortcut(value, aiRewriteShortcutKey);
}

void Settings::setChatShortcut(const ShortcutConfig& value)
{
    const bool changed = m_chatShortcut != value;
    m_chatShortcut = value;
    if (changed)
        Q_EMIT chatShortcutChanged(value);
    saveShortcut(value, chatShortcutKey);
}

void Settings::setCustomDictionary(const QStringList& value)
{
    // Fitted first, so the comparison, the stored list and the marks all see the same list. A word
    // too long to keep never counts as added.
    const QStringList words = dictionaryThatFits(value);
    const bool changed = m_customDictionary != words;
    // The old list is copied here because the added and removed words are worked out after the
    // member is replaced.
    const QStringList before = m_customDictionary;
    m_customDictionary = words;
    m_defaults.setValue(customDictionaryKey,
                        QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact));
    if (changed) {
        markWordListChange(before, m_customDictionary);
        Q_EMIT customDictionaryChanged(words);
    }
    scheduleSyncIfLocalChange();
}

void Settings::saveShortcut(const ShortcutConfig& shortcut, const QString& key)
{
    m_defaults.setValue(key, shortcut.toJsonData());
    // The shortcut itself stays on this machine and marks nothing; the request finds nothing of
    // this change to send.
    scheduleSyncIfLocalChange();
    // Emitted on every assignment, changed or not, unlike the per-shortcut signals.
    Q_EMIT shortcutsDidChange();
}

void Settings::markLocalChange(SyncedValue value)
{
    // Values set during a remote apply are not marked as local changes.
    if (m_isApplyingRemote)
        return;
    m_unconfirmed.values |= value;
    // Written with the value itself, before either reaches the file: a value on disk that the
    // service has not got is always marked so. Written again when already marked, so that marks
    // taken over from the earlier form are kept in the new one.
    storeUnconfirmed();
}

void Settings::markWordListChange(const QStringList& before, const QStringList& after)
{
    if (m_isApplyingRemote)
        return;
    // Compared as sets, so duplicates or a new order alone mark nothing.
    const QSet<QString> had(before.begin(), before.end());
    const QSet<QString> has(after.begin(), after.end());
    const QSet<QString> added = has - had;
    const QSet<QString> removed = had - has;
    if (added.isEmpty() && removed.isEmpty())
        return; // only the order changed, which the service's list keeps as it is
    auto& marks = m_unconfirmed;
    // A word added and then removed here (or the other way round) keeps only its last change.
    marks.addedWords.removeIf([&](const QString& word) { return removed.contains(word); });
    marks.removedWords.removeIf([&](const QString& word) { return added.contains(word); });
    QSet<QString> marked(marks.addedWords.begin(), marks.addedWords.end());
    // New additions are appended once each, in the order of the new list. Example: before [a],
    // after [b, a, c], with [c] already marked, gives added [c, b].
    for (const QString& word : after) {
        if (added.contains(word) && !marked.contains(word)) {
            marks.addedWords << word;
            marked.insert(word);
        }
    }
    marked = QSet<QString>(marks.removedWords.begin(), marks.removedWords.end());
    // Removals are appended the same way, in the order of the old list.
    for (const QString& word : before) {
        if (removed.contains(word) && !marked.contains(word)) {
            marks.removedWords << word;
            marked.insert(word);
        }
    }
    storeUnconfirmed();
}

void Settings::confirmValues(SyncedValues values)
{
    // Returns early, without a store, when none of the given values is marked.
    if (!(m_unconfirmed.values & values))
        return;
    // Only the given bits are cleared; other marked values stay marked.
    m_unconfirmed.values &= ~values;
    storeUnconfirmed();
}

void Settings::confirmWordList(const QStringList& words)
{
    if (!m_unconfirmed.hasWordChanges())
        return;
    // words is the service's list. An added word counts as confirmed once it appears there, and a
    // removed word once it is absent. Example: added [a, b], removed [c] and service list [a, c]
    // leave added [b], removed [c].
    const QSet<QString> held(words.begin(), words.end());
    // Snapshot taken so the marks are stored again only if something was actually confirmed.
    const auto marks = m_unconfirmed;
    m_unconfirmed.addedWords.removeIf([&](const QString& word) { return held.contains(word); });
    m_unconfirmed.removedWords.removeIf([&](const QString& word) { return !held.contains(word); });
    if (m_unconfirmed != marks)
        storeUnconfirmed();
}

void Settings::clearUnsyncedChange()
{
    // Also runs when only the earlier form's key is left, so that storeUnconfirmed() removes it.
    if (m_unconfirmed.isEmpty() && !m_defaults.contains(legacyPushPendingKey))
        return;
    m_unconfirmed = {};
    storeUnconfirmed();
}

void Settings::scheduleSyncIfLocalChange()
{
    // Assignments inside a remote apply or a reset never ask for a push.
    if (m_isApplyingRemote)
        return;
    // Queued, so the push request runs after the assignment that caused it has returned.
    QMetaObject::invokeMethod(this, &Settings::localChangeWantsPush, Qt::QueuedConnection);
}
