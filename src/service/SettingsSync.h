#pragma once

#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

class AuthStore;
class Clock;
class KovaAPI;
class Settings;

// Keeps the five synchronised preferences and the custom word list in step with the account: a
// pull that merges the account's values and uploads what the account lacks, and a push two
// seconds after the last local change. Every failure is logged and goes no further. Main thread
// only.
// A local change stays marked in the preferences (Settings::hasUnsyncedChange()) until the service
// confirmed a push of it; while it is marked, the service's values are older than the local ones:
// a pull sends the local ones instead of taking the service's, and the quit sends them at once.
class SettingsSync : public QObject {
    Q_OBJECT
public:
    // Pulls and pushes through `api` for the account whose token `authStore` holds.
    SettingsSync(Settings& settings, Clock& clock, KovaAPI& api, AuthStore& authStore,
                 QObject* parent = nullptr);
    ~SettingsSync() override;

    // The synchronisation the application installed.
    static SettingsSync& shared();

    static constexpr std::chrono::milliseconds debounce{2000};
    // The longest the quit waits for the last push.
    static constexpr std::chrono::milliseconds quitPushLimit{2000};

    Settings& settings() const { return m_settings; }

    // Fetches the account's preferences and word list and merges them. An account that holds no
    // preferences gets the local ones, a service word list that is empty gets the local one. A
    // failed fetch changes and uploads nothing; a pull whose account was logged out or replaced
    // meanwhile is dropped.
    QCoro::Task<void> pullFromServer();
    // Asks for a push of both the preferences and the word list, 2 s after the last request.
    void scheduleLocalChangePush();
    // Cancels a pending push (at logout, before the preferences are reset).
    void cancelPendingPush();
    bool hasPendingPush() const { return m_pushToken.has_value(); }

    // The quit path, in two steps so that other quit-time uploads run beside this one: the first
    // sends a change the service has not confirmed at once (no debounce); the second waits for it
    // in a local event loop, at most quitPushLimit from the first step, then aborts it. A change
    // not confirmed stays marked for the next start.
    void beginQuitPush();
    void finishQuitPush();

    // The five preferences as the service's "prefs" object.
    static QJsonObject collectPrefsBlob(const Settings& settings);
    // Assigns each well-typed member of the five; the rest stays.
    static void applyPrefsBlob(const QJsonObject& prefs, Settings& settings);

private:
    struct QuitPush;

    QCoro::Task<void> runPush(CancellationToken token);
    // Sends both uploads with the values current now; when the service confirmed both and no
    // change came meanwhile, the local change's mark goes. True when both were confirmed.
    QCoro::Task<bool> upload(CancellationToken token);
    QCoro::Task<void> runQuitPush(CancellationToken token, std::shared_ptr<QuitPush> quit);
    // A mark found at start while nobody is signed in belongs to no account.
    QCoro::Task<void> dropMarkWhenSignedOut();
    std::optional<QString> currentAccount() const;

    Settings& m_settings;
    Clock& m_clock;
    KovaAPI& m_api;
    AuthStore& m_authStore;
    // The pending push, cancelled through its token.
    std::optional<CancellationToken> m_pushToken;
    std::shared_ptr<QuitPush> m_quitPush;
};
