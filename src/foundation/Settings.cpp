#include "foundation/Settings.h"

#include "platform/Installed.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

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
const QString Settings::pushPendingKey = QStringLiteral("preferences_push_pending");

namespace {

const QString kDefaultTargetLanguage = QStringLiteral("English");

// A JSON array of strings; anything else (damaged data, another element type) is no list.
QStringList decodeStringList(const QByteArray& data)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QStringList list;
    for (const auto& value : document.array()) {
        if (!value.isString())
            return {};
        list << value.toString();
    }
    return list;
}

// The words of a list that fit its bounds, in their order; what does not fit is told in the log.
QStringList dictionaryThatFits(const QStringList& words)
{
    QStringList kept;
    qsizetype tooLong = 0;
    for (const QString& word : words) {
        if (word.size() > Settings::maxDictionaryWordLength)
            ++tooLong;
        else if (kept.size() < Settings::maxDictionaryWords)
            kept << word;
    }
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
    explicit ApplyingRemoteScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~ApplyingRemoteScope() { m_flag = m_previous; }
    ApplyingRemoteScope(const ApplyingRemoteScope&) = delete;
    ApplyingRemoteScope& operator=(const ApplyingRemoteScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

Settings& Settings::shared()
{
    return Installed<Settings>::get();
}

Settings::Settings(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_enhancementEnabled = m_defaults.boolValue(enhancementEnabledKey, true);
    m_translateTargetLanguage = m_defaults.stringValue(translateTargetLanguageKey, kDefaultTargetLanguage);

    // Only an explicit "mac" keeps the Fn-based set: without Fn on X11, windows is the default.
    m_keyboardType = m_defaults.stringValue(keyboardTypeKey) == rawValue(KeyboardType::mac)
                         ? KeyboardType::mac
                         : KeyboardType::windows;

    const auto builtIn = defaultShortcuts(m_keyboardType);
    const auto load = [this](const QString& key, const ShortcutConfig& fallback) {
        return ShortcutConfig::fromJsonData(m_defaults.dataValue(key)).value_or(fallback);
    };
    m_transcribeShortcut = load(transcribeShortcutKey, builtIn.transcribe);
    m_translateShortcut = load(translateShortcutKey, builtIn.translate);
    m_aiRewriteShortcut = load(aiRewriteShortcutKey, builtIn.aiRewrite);
    m_chatShortcut = load(chatShortcutKey, builtIn.chat);

    m_customDictionary = dictionaryThatFits(decodeStringList(m_defaults.dataValue(customDictionaryKey)));
    m_showFloatingWindow = m_defaults.boolValue(showFloatingWindowKey, true);
    m_floatingWindowPosition =
        floatingWindowPositionFromRawValue(
            m_defaults.stringValue(floatingWindowPositionKey, QStringLiteral("Bottom Right")))
            .value_or(FloatingWindowPosition::bottomRight);
    m_previewBeforeInsert = m_defaults.boolValue(previewBeforeInsertKey, false);
    m_hasCompletedSetup = m_defaults.boolValue(hasCompletedSetupKey, false);
    m_hasUnsyncedChange = m_defaults.boolValue(pushPendingKey, false);
}

QString Settings::rawValue(KeyboardType type)
{
    return type == KeyboardType::mac ? QStringLiteral("mac") : QStringLiteral("windows");
}

std::optional<Settings::KeyboardType> Settings::keyboardTypeFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("mac"))
        return KeyboardType::mac;
    if (raw == QLatin1String("windows"))
        return KeyboardType::windows;
    return std::nullopt;
}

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
    ApplyingRemoteScope scope(m_isApplyingRemote);
    if (apply)
        apply();
}

void Settings::resetToDefaults()
{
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
// and the push request follow every assignment); the change signal fires only on a real change.

void Settings::setEnhancementEnabled(bool value)
{
    const bool changed = m_enhancementEnabled != value;
    m_enhancementEnabled = value;
    m_defaults.setValue(enhancementEnabledKey, value);
    if (changed)
        Q_EMIT enhancementEnabledChanged(value);
    scheduleSyncIfLocalChange();
}

void Settings::setTranslateTargetLanguage(const QString& value)
{
    const bool changed = m_translateTargetLanguage != value;
    m_translateTargetLanguage = value;
    m_defaults.setValue(translateTargetLanguageKey, value);
    if (changed)
        Q_EMIT translateTargetLanguageChanged(value);
    scheduleSyncIfLocalChange();
}

void Settings::setShowFloatingWindow(bool value)
{
    const bool changed = m_showFloatingWindow != value;
    m_showFloatingWindow = value;
    m_defaults.setValue(showFloatingWindowKey, value);
    if (changed)
        Q_EMIT showFloatingWindowChanged(value);
    scheduleSyncIfLocalChange();
}

void Settings::setFloatingWindowPosition(FloatingWindowPosition value)
{
    const bool changed = m_floatingWindowPosition != value;
    m_floatingWindowPosition = value;
    m_defaults.setValue(floatingWindowPositionKey, ::rawValue(value));
    if (changed)
        Q_EMIT floatingWindowPositionChanged(value);
    scheduleSyncIfLocalChange();
}

void Settings::setPreviewBeforeInsert(bool value)
{
    const bool changed = m_previewBeforeInsert != value;
    m_previewBeforeInsert = value;
    m_defaults.setValue(previewBeforeInsertKey, value);
    if (changed)
        Q_EMIT previewBeforeInsertChanged(value);
    scheduleSyncIfLocalChange();
}

void Settings::setHasCompletedSetup(bool value)
{
    const bool changed = m_hasCompletedSetup != value;
    m_hasCompletedSetup = value;
    m_defaults.setValue(hasCompletedSetupKey, value);
    if (changed)
        Q_EMIT hasCompletedSetupChanged(value);
}

void Settings::setKeyboardType(KeyboardType value)
{
    const bool changed = m_keyboardType != value;
    m_keyboardType = value;
    m_defaults.setValue(keyboardTypeKey, rawValue(value));
    if (changed)
        Q_EMIT keyboardTypeChanged(value);
}

void Settings::applyShortcutDefaults(KeyboardType type)
{
    setKeyboardType(type);
    const auto set = defaultShortcuts(type);
    setTranscribeShortcut(set.transcribe);
    setTranslateShortcut(set.translate);
    setAiRewriteShortcut(set.aiRewrite);
    setChatShortcut(set.chat);
}

void Settings::setTranscribeShortcut(const ShortcutConfig& value)
{
    const bool changed = m_transcribeShortcut != value;
    m_transcribeShortcut = value;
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
    const QStringList words = dictionaryThatFits(value);
    const bool changed = m_customDictionary != words;
    m_customDictionary = words;
    m_defaults.setValue(customDictionaryKey,
                        QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact));
    if (changed)
        Q_EMIT customDictionaryChanged(words);
    scheduleSyncIfLocalChange();
}

void Settings::saveShortcut(const ShortcutConfig& shortcut, const QString& key)
{
    m_defaults.setValue(key, shortcut.toJsonData());
    // The shortcut itself stays on this machine, but a change still asks for a push of the
    // synchronised preferences, as every local change does.
    scheduleSyncIfLocalChange();
    Q_EMIT shortcutsDidChange();
}

void Settings::markSynced(quint64 serial)
{
    if (serial == m_localChangeSerial)
        clearUnsyncedChange();
}

void Settings::clearUnsyncedChange()
{
    if (!m_hasUnsyncedChange)
        return;
    m_hasUnsyncedChange = false;
    m_defaults.remove(pushPendingKey);
}

void Settings::scheduleSyncIfLocalChange()
{
    if (m_isApplyingRemote)
        return;
    ++m_localChangeSerial;
    // Written with the value itself, before either reaches the file: a value on disk that the
    // service has not got is always marked so.
    if (!m_hasUnsyncedChange) {
        m_hasUnsyncedChange = true;
        m_defaults.setValue(pushPendingKey, true);
    }
    // Queued, so the push request runs after the assignment that caused it has returned.
    QMetaObject::invokeMethod(this, &Settings::localChangeWantsPush, Qt::QueuedConnection);
}
