/*
 * Drives the account's life on the GUI thread. At start-up it waits until the account store knows
 * whether a secret exists, then either opens the sign-in or binds the signed-in account and may
 * show the setup wizard. Sign-in changes and forced logouts are queued onto the event loop and run
 * as detached tasks, and a store logout unbinds synchronisation and resets the preferences.
 */
#include "app/AccountSession.h"

#include "app/DictationFlow.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "app/VocabularyLearning.h"
#include "chat/ChatSessionsStore.h"
#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "memory/MemorySyncManager.h"
#include "platform/AlertPresenter.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/AuthStore.h"
#include "service/SettingsSync.h"

#include <QPointer>

namespace {

struct LogoutTexts {
    QString title;
    QString message;
};

// Maps the reason sent with a forced logout to the alert's title and message; any reason other
// than the three named ones, an empty one included, gets the generic invalid-sign-in text.
LogoutTexts logoutTexts(const QString& reason)
{
    if (reason == QLatin1String("sessionReplaced"))
        return {loc(QStringLiteral("账号在其他设备登录")),
                loc(QStringLiteral(
                    "你的账号刚刚在另一台设备上登录了。每个账号只能同时在一台设备使用，声笺会回到登录页面，"
                    "需要重新输入手机号验证。"))};
    if (reason == QLatin1String("banned"))
        return {loc(QStringLiteral("账号已被封禁")),
                loc(QStringLiteral("你的账号已被封禁，无法继续使用。如有疑问请联系客服。"))};
    if (reason == QLatin1String("sessionExpired"))
        return {loc(QStringLiteral("登录已过期")),
                loc(QStringLiteral("登录状态已过期，请重新输入手机号登录。"))};
    return {loc(QStringLiteral("登录失效")), loc(QStringLiteral("登录信息无效，请重新输入手机号登录。"))};
}

} // namespace

AccountSession::AccountSession(const Collaborators& collaborators, QObject* parent)
    : QObject(parent), m_c(collaborators)
{
    // Queued rather than run here, so the constructor returns and the signal connections below
    // exist before start-up reads the store.
    startTask(&AccountSession::startUp, "Starting the account");

    // Queued twice over, as before: the store emits from the event loop, and the reaction runs
    // after whatever that turn of the loop does.
    connect(&m_c.authStore, &AuthStore::sessionReplaced, this, &AccountSession::onSessionReplaced,
            Qt::QueuedConnection);
    connect(
        &m_c.authStore, &AuthStore::loginStateDidChange, this,
        [this] { startTask(&AccountSession::followLoginState, "Following the sign-in"); },
        Qt::QueuedConnection);
    connect(&m_c.authStore, &AuthStore::loggedOut, this, &AccountSession::onLoggedOut);
}

void AccountSession::logOut()
{
    m_c.authStore.logout(AuthStore::LogoutReason::userInitiated);
    m_c.mainWindowController.close();
    m_c.loginWindowController.show();
}

void AccountSession::onLoggedOut()
{
    m_c.settingsSync.cancelPendingPush();
    m_c.settings.resetToDefaults();
    m_c.chatStore.setCurrentUser(std::nullopt);
    m_c.memorySync.setCurrentUser(std::nullopt);
}

void AccountSession::startTask(QCoro::Task<void> (AccountSession::*action)(), const char* what)
{
    // The task is created only when the queued call runs, and detach runs it with nobody awaiting
    // it, given the app log category and the description.
    QMetaObject::invokeMethod(
        this, [this, action, what] { detach((this->*action)(), lcApp, what); }, Qt::QueuedConnection);
}

void AccountSession::onSessionReplaced(const QString& reason)
{
    QMetaObject::invokeMethod(
        this, [this, reason] { detach(forcedLogout(reason), lcApp, "Logging out"); }, Qt::QueuedConnection);
}

void AccountSession::bindSignedInAccount()
{
    // The pull runs on its own; start-up and sign-in never wait for it.
    QPointer<SettingsSync> sync(&m_c.settingsSync);
    // The pull is queued and guarded by a QPointer, so a SettingsSync destroyed before the queued
    // call runs is skipped rather than used.
    QMetaObject::invokeMethod(
        this,
        [sync] {
            if (sync)
                detach(sync->pullFromServer(), lcSettings, "Pulling the settings");
        },
        Qt::QueuedConnection);
    // Without a user record the chat and memory stores keep their current user, but memory
    // synchronisation is still started below.
    if (const auto& user = m_c.authStore.user()) {
        m_c.chatStore.setCurrentUser(user->id);
        QPointer<ChatSessionsStore> chatStore(&m_c.chatStore);
        QMetaObject::invokeMethod(
            this,
            [chatStore] {
                if (chatStore)
                    detach(chatStore->pullFromServer(), lcChat, "Pulling the chats");
            },
            Qt::QueuedConnection);
        m_c.memorySync.setCurrentUser(user->id);
    }
    m_c.memorySync.start();
}

QCoro::Task<void> AccountSession::startUp()
{
    // Signed in or not is known once the keyring has answered; dictation works meanwhile.
    co_await whileAlive(this, m_c.authStore.secretWhenKnown());
    if (!m_c.authStore.isSignedIn()) {
        m_c.loginWindowController.show();
        co_return;
    }
    bindSignedInAccount();
    if (!m_c.settings.hasCompletedSetup())
        m_c.mainWindowController.showWizard();
}

QCoro::Task<void> AccountSession::followLoginState()
{
    if (!m_c.authStore.isSignedIn())
        co_return; // a logout: the account store and the window that asked handle it
    bindSignedInAccount();
    // Unlike start-up, a fresh sign-in always brings up a window: the main one after setup, the
    // wizard otherwise.
    if (m_c.settings.hasCompletedSetup())
        m_c.mainWindowController.show();
    else
        m_c.mainWindowController.showWizard();
}

QCoro::Task<void> AccountSession::forcedLogout(QString reason)
{
    // The recording is discarded and the windows closed before the alert, so nothing of the ended
    // session stays usable while the user reads it.
    m_c.flow.cancelRecording();
    const LogoutTexts texts = logoutTexts(reason);
    m_c.state.setLastError(loc(texts.message));
    m_c.mainWindowController.close();
    m_c.mainWindowController.closeWizard();

    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.title = loc(texts.title);
    alert.text = loc(texts.message);
    alert.buttons = {loc(QStringLiteral("好"))};
    // A program that quits while the alert waits ends the task here: nothing is left to sign in.
    co_await whileAlive(this, m_c.alertPresenter.present(alert));

    // These steps run only after the alert is answered; the stores lose their user last, after
    // synchronisation has stopped and learning has ended.
    m_c.loginWindowController.show();
    m_c.memorySync.stop();
    m_c.learning.endForLogout();
    m_c.chatStore.setCurrentUser(std::nullopt);
    m_c.memorySync.setCurrentUser(std::nullopt);
}
