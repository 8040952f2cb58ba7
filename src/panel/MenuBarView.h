#pragma once

#include "platform/CancellationToken.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class AppState;
class AudioLevelMeter;
class AudioRecorder;
class AuthStore;
class FloatingWindowManager;
class MenuAccountBlock;
class MenuCommandsBlock;
class MenuHeaderBlock;
class MenuMessageBlock;
class MenuProcessingBlock;
class MenuRecordingBlock;
class MenuShortcutsBlock;
class Settings;

// The menu-bar window: a 280 px column of blocks that repeats the dictation state (the red
// recording block with the elapsed time and a level meter, or the header with the logo and a
// status line; the processing block with its progress and the preview text), shows the signed-in
// account, the three dictation shortcuts and the last error or notice, and ends with the
// commands: show or hide the floating panel, the recent transcriptions, settings, sign in or out,
// quit. It observes the state object, the recorder, the preferences, the panel manager and the
// account store, and keeps no copies. The commands that reach beyond the window are its signals.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    // What the window asks about the account: the application answers from its account store;
    // tests answer instead.
    struct AccountQueries {
        // Whether somebody is signed in (AuthStore::isSignedIn()).
        std::function<bool()> isSignedIn;
        // The cached account's phone number, if any.
        std::function<std::optional<QString>()> phone;
    };

    // Redraws when the account store's user or login state changes.
    MenuBarView(AppState& appState, Settings& settings, AudioRecorder& audioRecorder,
                FloatingWindowManager& floatingWindowManager, AuthStore& authStore, AccountQueries queries,
                QWidget* parent = nullptr);
    ~MenuBarView() override;

    static constexpr int kWidth = 280;

    // Pure decisions of the window.
    static QString statusText(bool isProcessing);
    static bool showsLongRecordingNote(double recordingDuration);
    enum class MessageLine { none, error, notice };
    static MessageLine messageLine(const std::optional<QString>& lastError,
                                   const std::optional<QString>& lastNotice);
    // The show/hide command's title, none when the panel setting is off.
    static std::optional<QString> panelToggleTitle(bool showFloatingWindow, bool isVisible);

    // What is shown, for tests.
    bool showsRecordingBlock() const;
    bool showsHeader() const;
    bool showsProcessingBlock() const;
    bool showsPreview() const;
    bool showsAccount() const;
    QString accountText() const;
    QString headerStatusText() const;
    QString durationText() const;
    QString percentText() const;
    QString previewText() const;
    bool showsLongRecording() const;
    MessageLine shownMessageLine() const;
    QString messageText() const;
    // The command rows in order: title and key hint.
    QList<std::pair<QString, QString>> commands() const;
    // The shortcut rows: action and keys.
    QList<std::pair<QString, QString>> shortcutRows() const;
    AudioLevelMeter* levelMeter() const;
    // Clicks the command row with this title; false when there is none.
    bool clickCommand(const QString& title);
    // The token of the last refresh started by an appearance.
    CancellationToken refreshToken() const { return m_refreshToken; }

Q_SIGNALS:
    // The command rows.
    void historyRequested();
    void settingsRequested();
    void signInRequested();
    // The window redraws after it, as the account it shows is gone.
    void signOutRequested();
    void quitRequested();
    // The window came on screen signed in: the account record should be refreshed. `token`
    // cancels it when the window comes on screen again.
    void accountRefreshRequested(CancellationToken token);

protected:
    void showEvent(QShowEvent*) override;

private:
    void refresh();
    void refreshRecorder();
    void onPanelToggleRequested();
    void onSignInOrOutRequested();
    void runRefresh();

    AppState& m_appState;
    Settings& m_settings;
    AudioRecorder& m_audioRecorder;
    FloatingWindowManager& m_manager;
    AccountQueries m_queries;
    CancellationToken m_refreshToken;
    bool m_hasRefreshed = false;
    MessageLine m_messageLine = MessageLine::none;

    MenuRecordingBlock* m_recording;
    MenuHeaderBlock* m_header;
    MenuProcessingBlock* m_processing;
    MenuAccountBlock* m_account;
    MenuShortcutsBlock* m_shortcuts;
    MenuMessageBlock* m_message;
    MenuCommandsBlock* m_commands;
};
