#pragma once

#include "foundation/FloatingWindowPosition.h"
#include "foundation/ShortcutConfig.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class KeyboardLayout;
class UserDefaults;

// The user's preferences: the four global shortcuts, the keyboard type that chooses their
// defaults, the setup mark, the presentation and processing switches and the custom word list.
// Every value is loaded once from the user defaults and written back in the same step in which it
// is assigned. An assignment of a value that is synchronised with the account (the five switches
// and the word list) or of a shortcut asks for a push of the account's preferences, unless
// isApplyingRemote() is raised. A real change of a synchronised value is also marked as not yet
// confirmed by the service (unconfirmed()), value by value and word by word, in the same step;
// a shortcut is no synchronised value and marks nothing. Main thread only.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enhancementEnabled READ enhancementEnabled WRITE setEnhancementEnabled NOTIFY
                   enhancementEnabledChanged)
    Q_PROPERTY(QString translateTargetLanguage READ translateTargetLanguage WRITE setTranslateTargetLanguage
                   NOTIFY translateTargetLanguageChanged)
    Q_PROPERTY(bool showFloatingWindow READ showFloatingWindow WRITE setShowFloatingWindow NOTIFY
                   showFloatingWindowChanged)
    Q_PROPERTY(FloatingWindowPosition floatingWindowPosition READ floatingWindowPosition WRITE
                   setFloatingWindowPosition NOTIFY floatingWindowPositionChanged)
    Q_PROPERTY(bool previewBeforeInsert READ previewBeforeInsert WRITE setPreviewBeforeInsert NOTIFY
                   previewBeforeInsertChanged)
    Q_PROPERTY(bool hasCompletedSetup READ hasCompletedSetup WRITE setHasCompletedSetup NOTIFY
                   hasCompletedSetupChanged)
    Q_PROPERTY(KeyboardType keyboardType READ keyboardType WRITE setKeyboardType NOTIFY keyboardTypeChanged)
    Q_PROPERTY(ShortcutConfig transcribeShortcut READ transcribeShortcut WRITE setTranscribeShortcut NOTIFY
                   transcribeShortcutChanged)
    Q_PROPERTY(ShortcutConfig translateShortcut READ translateShortcut WRITE setTranslateShortcut NOTIFY
                   translateShortcutChanged)
    Q_PROPERTY(ShortcutConfig aiRewriteShortcut READ aiRewriteShortcut WRITE setAiRewriteShortcut NOTIFY
                   aiRewriteShortcutChanged)
    Q_PROPERTY(ShortcutConfig chatShortcut READ chatShortcut WRITE setChatShortcut NOTIFY chatShortcutChanged)
    Q_PROPERTY(QStringList customDictionary READ customDictionary WRITE setCustomDictionary NOTIFY
                   customDictionaryChanged)

public:
    // Which default shortcut set belongs to the user's keyboard: Fn-based (mac) or Control-based
    // (windows). X11 cannot see the Fn key, so a machine without a stored choice is `windows`.
    enum class KeyboardType { mac, windows };
    Q_ENUM(KeyboardType)

    // User-defaults keys.
    static const QString enhancementEnabledKey;      // "enhancement_enabled"
    static const QString translateTargetLanguageKey; // "translate_target_language"
    static const QString showFloatingWindowKey;      // "show_floating_window"
    static const QString floatingWindowPositionKey;  // "floating_window_position"
    static const QString previewBeforeInsertKey;     // "preview_before_insert"
    static const QString hasCompletedSetupKey;       // "has_completed_setup"
    static const QString keyboardTypeKey;            // "keyboard_type"
    static const QString transcribeShortcutKey;      // "shortcut_transcribe"
    static const QString translateShortcutKey;       // "shortcut_translate"
    static const QString aiRewriteShortcutKey;       // "shortcut_ai_rewrite"
    static const QString chatShortcutKey;            // "shortcut_chat"
    static const QString customDictionaryKey;        // "custom_dictionary"
    // The unconfirmed changes: JSON bytes of {"values": [names], "addedWords": [...],
    // "removedWords": [...]}, absent when there are none.
    static const QString unconfirmedKey; // "preferences_unconfirmed"
    // The earlier form, one Boolean for every value; read once and replaced by unconfirmedKey.
    static const QString legacyPushPendingKey; // "preferences_push_pending"

    // The five synchronised preferences, as marks of a change the service has not confirmed.
    enum class SyncedValue {
        enhancementEnabled = 0x01,
        translateTargetLanguage = 0x02,
        showFloatingWindow = 0x04,
        floatingWindowPosition = 0x08,
        previewBeforeInsert = 0x10,
    };
    Q_DECLARE_FLAGS(SyncedValues, SyncedValue)
    static const QList<SyncedValue> syncedValues; // in the order above
    static SyncedValues allSyncedValues();
    // The value's name in the stored marks and in the account's preferences record: the name of
    // its property.
    static QString syncedValueName(SyncedValue value);

    // What was changed here of the synchronised values and not yet confirmed by the service: the
    // preferences by name, the word list as the words added and removed here (each word in at most
    // one of the two, the additions in the order they were made).
    struct UnconfirmedChanges {
        SyncedValues values;
        QStringList addedWords;
        QStringList removedWords;
        bool isEmpty() const { return !values && addedWords.isEmpty() && removedWords.isEmpty(); }
        bool hasWordChanges() const { return !addedWords.isEmpty() || !removedWords.isEmpty(); }
        bool operator==(const UnconfirmedChanges&) const = default;
    };

    // The preferences the application installed.
    static Settings& shared();

    // Loads every value from defaults; loading writes nothing and asks for no push. Shortcuts are
    // named in `layout`, the user's keyboard layout (as on a US keyboard without one).
    explicit Settings(UserDefaults& defaults, QObject* parent = nullptr,
                      const KeyboardLayout* layout = nullptr);

    static QString rawValue(KeyboardType type);
    // "mac" or "windows"; none for any other text.
    static std::optional<KeyboardType> keyboardTypeFromRawValue(const QString& raw);

    // The four default shortcuts of a keyboard type, in the order transcribe, translate, AI
    // rewrite, chat: Fn / Fn + Caps Lock / Fn + Space / Fn + ; for mac, Ctrl / Ctrl + Caps Lock /
    // Ctrl + Space / Ctrl + ; for windows.
    struct ShortcutSet {
        ShortcutConfig transcribe;
        ShortcutConfig translate;
        ShortcutConfig aiRewrite;
        ShortcutConfig chat;
    };
    static ShortcutSet defaultShortcuts(KeyboardType type);

    // One of the four shortcuts: its action's name as the user reads it (a key of loc()), its
    // place in a ShortcutSet and its property.
    struct ShortcutField {
        const char* name;
        ShortcutConfig ShortcutSet::*slot;
        ShortcutConfig (Settings::*get)() const;
        void (Settings::*set)(const ShortcutConfig&);
        void (Settings::*changed)(const ShortcutConfig&);
    };
    // The four, in ShortcutSet's order.
    static const std::array<ShortcutField, 4> shortcutFields;

    // True only while applyRemote() or resetToDefaults() runs: assignments are stored but ask
    // for no push.
    bool isApplyingRemote() const { return m_isApplyingRemote; }
    // Runs apply (which assigns properties) with isApplyingRemote() raised.
    void applyRemote(const std::function<void()>& apply);
    // Restores the synchronised preferences and the word list (at logout) without asking for a
    // push; the shortcuts, the keyboard type and the setup mark keep their values.
    void resetToDefaults();

    bool enhancementEnabled() const { return m_enhancementEnabled; }
    void setEnhancementEnabled(bool value);
    QString translateTargetLanguage() const { return m_translateTargetLanguage; }
    void setTranslateTargetLanguage(const QString& value);
    bool showFloatingWindow() const { return m_showFloatingWindow; }
    void setShowFloatingWindow(bool value);
    FloatingWindowPosition floatingWindowPosition() const { return m_floatingWindowPosition; }
    void setFloatingWindowPosition(FloatingWindowPosition value);
    bool previewBeforeInsert() const { return m_previewBeforeInsert; }
    void setPreviewBeforeInsert(bool value);
    bool hasCompletedSetup() const { return m_hasCompletedSetup; }
    void setHasCompletedSetup(bool value);
    KeyboardType keyboardType() const { return m_keyboardType; }
    // Stores the type only; the shortcuts change through applyShortcuts().
    void setKeyboardType(KeyboardType value);

    // Stores the type and assigns the four shortcuts of `set` (its defaults, or defaults kept clear
    // of the input method's keys), one after another.
    void applyShortcuts(KeyboardType type, const ShortcutSet& set);

    // A shortcut as the user's keyboard names it: displayString() in the active layout.
    QString shortcutText(const ShortcutConfig& shortcut) const;
    const KeyboardLayout* keyboardLayout() const { return m_layout; }

    ShortcutConfig transcribeShortcut() const { return m_transcribeShortcut; }
    void setTranscribeShortcut(const ShortcutConfig& value);
    ShortcutConfig translateShortcut() const { return m_translateShortcut; }
    void setTranslateShortcut(const ShortcutConfig& value);
    ShortcutConfig aiRewriteShortcut() const { return m_aiRewriteShortcut; }
    void setAiRewriteShortcut(const ShortcutConfig& value);
    ShortcutConfig chatShortcut() const { return m_chatShortcut; }
    void setChatShortcut(const ShortcutConfig& value);

    // The word list lives in the preferences file and goes with every request: it holds at most
    // maxDictionaryWords words of at most maxDictionaryWordLength characters each. A longer list
    // (stored by an earlier version, or the account's) keeps the words that fit, first ones first.
    static constexpr qsizetype maxDictionaryWords = 1000;
    static constexpr qsizetype maxDictionaryWordLength = 100;

    QStringList customDictionary() const { return m_customDictionary; }
    void setCustomDictionary(const QStringList& value);

    // The local changes the service has not confirmed. Stored in the same step as the change, so
    // a quit or a crash before the push leaves them for the next start. A file that has only the
    // earlier Boolean mark, or marks that cannot be read, counts as every preference changed and
    // every local word added: what was changed is unknown, and so no local value is lost.
    const UnconfirmedChanges& unconfirmed() const { return m_unconfirmed; }
    bool hasUnsyncedChange() const { return !m_unconfirmed.isEmpty(); }
    // The service holds this computer's current value of each of `values`: their marks go.
    void confirmValues(SyncedValues values);
    // The service's word list is `words`: an addition it holds and a removal it lacks are
    // confirmed; the other marks stay.
    void confirmWordList(const QStringList& words);
    // Drops every mark: the changes belong to no account (made while nobody is signed in).
    void clearUnsyncedChange();

Q_SIGNALS:
    // A local change asks the account's preference synchronisation to push: emitted once per such
    // change, queued on the main thread after the assignment (and its notification) has returned;
    // the synchronisation folds several requests into one push.
    void localChangeWantsPush();
    void enhancementEnabledChanged(bool value);
    void translateTargetLanguageChanged(const QString& value);
    void showFloatingWindowChanged(bool value);
    void floatingWindowPositionChanged(FloatingWindowPosition value);
    void previewBeforeInsertChanged(bool value);
    void hasCompletedSetupChanged(bool value);
    void keyboardTypeChanged(KeyboardType value);
    void transcribeShortcutChanged(const ShortcutConfig& value);
    void translateShortcutChanged(const ShortcutConfig& value);
    void aiRewriteShortcutChanged(const ShortcutConfig& value);
    void chatShortcutChanged(const ShortcutConfig& value);
    void customDictionaryChanged(const QStringList& value);
    // "KovaSettingsShortcutsDidChange": after every shortcut assignment, changed or not.
    void shortcutsDidChange();
    // The keyboard layout changed: the shortcuts are the same keys, named anew (shortcutText()).
    void shortcutNamesChanged();

private:
    // A real local change of a synchronised value: marked and stored before anything else runs.
    void markLocalChange(SyncedValue value);
    void markWordListChange(const QStringList& before, const QStringList& after);
    void scheduleSyncIfLocalChange();
    void saveShortcut(const ShortcutConfig& shortcut, const QString& key);
    UnconfirmedChanges loadUnconfirmed() const;
    void storeUnconfirmed();

    UserDefaults& m_defaults;
    const KeyboardLayout* m_layout;
    bool m_isApplyingRemote = false;
    UnconfirmedChanges m_unconfirmed;

    bool m_enhancementEnabled = true;
    QString m_translateTargetLanguage;
    bool m_showFloatingWindow = true;
    FloatingWindowPosition m_floatingWindowPosition = FloatingWindowPosition::bottomRight;
    bool m_previewBeforeInsert = false;
    bool m_hasCompletedSetup = false;
    KeyboardType m_keyboardType = KeyboardType::windows;
    ShortcutConfig m_transcribeShortcut;
    ShortcutConfig m_translateShortcut;
    ShortcutConfig m_aiRewriteShortcut;
    ShortcutConfig m_chatShortcut;
    QStringList m_customDictionary;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Settings::SyncedValues)
