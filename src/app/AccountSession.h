#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class AlertPresenter;
class AppState;
class AuthStore;
class ChatSessionsStore;
class DictationFlow;
class LoginWindowController;
class MainWindowController;
class MemorySyncManager;
class Settings;
class SettingsSync;
class VocabularyLearning;

// The account's life: what the program does when it starts signed in or not, when the user signs
// in, when the user logs out and when the service ends the session (forced logout). A signed-in
// account binds its stores — the preferences' synchronisation, the conversations and the
// vocabulary — and a logout unbinds them and resets the preferences.
class AccountSession : public QObject {
    Q_OBJECT
public:
    // What the account's life works with. The caller owns them and keeps them alive longer than
    // the session.
    struct Collaborators {
        AppState& state;
        AuthStore& authStore;
        Settings& settings;
        SettingsSync& settingsSync;
        MemorySyncManager& memorySync;
        ChatSessionsStore& chatStore;
        MainWindowController& mainWindowController;
        LoginWindowController& loginWindowController;
        AlertPresenter& alertPresenter;
        // A forced logout discards the recording that runs.
        DictationFlow& flow;
        // A forced logout reports the edit being watched and stops learning.
        VocabularyLearning& learning;
    };

    // Queues the start-up task and follows the account store's sign-in, logout and forced logout.
    explicit AccountSession(const Collaborators& collaborators, QObject* parent = nullptr);

    // The user's logout: the account store forgets the account, the main window closes and the
    // sign-in opens.
    void logOut();

private:
    // Starts `action` as a new task on the GUI thread, after the caller has returned.
    void startTask(QCoro::Task<void> (AccountSession::*action)(), const char* what);
    QCoro::Task<void> startUp();
    void bindSignedInAccount();
    QCoro::Task<void> followLoginState();
    void onSessionReplaced(const QString& reason);
    // The service ended the session: explains why in an alert, then opens the sign-in.
    QCoro::Task<void> forcedLogout(QString reason);
    // No value of the signed-out account may be uploaded once the preferences are reset; its
    // vocabulary stays in its own file and learning goes on unbound.
    void onLoggedOut();

    Collaborators m_c;
};
