#pragma once

#include "panel/PanelContext.h"
#include "platform/CancellationToken.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;
class AudioLevelMeter;
class AuthStore;
class FloatingWindowManager;
class MenuButton;
class QLabel;
class QVBoxLayout;

// The menu-bar window: a 280 px column that repeats the dictation state (a red
// recording block with the elapsed time and a level meter, or the logo and a
// status line; the processing stage with its progress and the preview text),
// shows the signed-in account, the three dictation shortcuts and the last error
// or notice, and ends with the commands: show or hide the floating panel, the
// recent transcriptions, settings, sign in or out, quit. It observes the state
// object, the recorder and settings (the panel manager's context), the panel
// manager and the account store, and keeps no copies.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    // What the commands and the appearance do: the application gives them its
    // windows, account store and quit path; tests record instead.
    struct Actions {
        std::function<void()> showHistory;
        std::function<void()> showSettings;
        std::function<void()> signOut;
        std::function<void()> signIn;
        std::function<void()> quit;
        // Refreshes the account record; the token cancels a refresh still running.
        std::function<void(CancellationToken)> refreshAccount;
        // The signed-in test: the keychain holds the token.
        std::function<bool()> isSignedIn;
        // The cached account's phone number, if any.
        std::function<std::optional<QString>()> phone;
    };

    // Redraws when the account store's user or login state changes.
    MenuBarView(AppState& appState, FloatingWindowManager& floatingWindowManager, AuthStore& authStore,
                Actions actions, QWidget* parent = nullptr);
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
    AudioLevelMeter* levelMeter() const { return m_meter; }
    // Clicks the command row with this title; false when there is none.
    bool clickCommand(const QString& title);
    // The token of the last refresh started by an appearance.
    CancellationToken refreshToken() const { return m_refreshToken; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void build();
    void refresh();
    void refreshRecorder();
    void togglePanel();
    void runRefresh();

    AppState& m_appState;
    FloatingWindowManager& m_manager;
    PanelContext m_context;
    Actions m_actions;
    CancellationToken m_refreshToken;
    bool m_hasRefreshed = false;

    QWidget* m_recordingBlock = nullptr;
    QLabel* m_duration = nullptr;
    AudioLevelMeter* m_meter = nullptr;
    QWidget* m_longNote = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_processingBlock = nullptr;
    QLabel* m_stage = nullptr;
    QLabel* m_percent = nullptr;
    QWidget* m_progressBar = nullptr;
    QWidget* m_previewBox = nullptr;
    QLabel* m_previewText = nullptr;
    QWidget* m_accountBlock = nullptr;
    QLabel* m_phone = nullptr;
    QList<std::pair<QLabel*, QLabel*>> m_shortcutRows;
    QWidget* m_messageBlock = nullptr;
    class SymbolView* m_messageSymbol = nullptr;
    QLabel* m_messageText = nullptr;
    MessageLine m_messageLine = MessageLine::none;
    MenuButton* m_panelToggle = nullptr;
    MenuButton* m_history = nullptr;
    MenuButton* m_settings = nullptr;
    MenuButton* m_account = nullptr;
    MenuButton* m_quit = nullptr;
};
