#pragma once

#include "foundation/ShortcutClashes.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class AlertPresenter;
class Settings;
class UserDefaults;

// Tells a user who set up the program before, once, which of their shortcuts take a key of the
// session's input method (an earlier default took fcitx5's Control + Space, which switches it) or,
// in the active layout, a terminal's control key (Control + the US ";" key types Control + M, Enter,
// on a French keyboard), and offers, in the same alert, shortcuts that take nothing or the shortcut
// settings. Nothing is changed unless the user asks for it; a key told about is not told again,
// whatever the answer.
class InputMethodKeysNotice : public QObject {
    Q_OBJECT
public:
    // User-defaults key: the keys told about, one "<input method> <key code> <modifiers>" each, or
    // "terminal <key code> <modifiers>" for a terminal's key.
    static const QString toldKey; // "input_method_keys_told"

    InputMethodKeysNotice(Settings& settings, UserDefaults& defaults, ShortcutClashes& clashes,
                          AlertPresenter& alerts, QObject* parent = nullptr);

    // Looks at the shortcuts now and shows the alert when one takes a key not told about yet and
    // setup is complete (the setup wizard chooses shortcuts that take none); returns at once.
    void check();

Q_SIGNALS:
    // The user asked to change the shortcuts in the settings.
    void shortcutSettingsRequested();

private:
    struct Clash {
        const Settings::ShortcutField* field;
        ShortcutConfig shortcut;
        // What it takes: a key of the input method, or else the terminal key it is ("Enter").
        std::optional<ShortcutClashes::InputMethodClash> inputMethod;
        QString terminalKey;
        std::optional<ShortcutConfig> replacement;
    };
    QCoro::Task<void> tell(QList<Clash> clashes);
    void useSuggestedShortcuts(const QList<Clash>& clashes);

    Settings& m_settings;
    UserDefaults& m_defaults;
    ShortcutClashes& m_clashes;
    AlertPresenter& m_alerts;
};
