#pragma once

#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

class AuthStore;
class Clock;
class KovaAPI;
class Settings;

// Keeps the five synchronised preferences and the custom word list in step with the account: a
// pull that merges the account's values and uploads what the account lacks, and a push two
// seconds after the last local change. Every failure is swallowed. Main thread only.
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

    // The five preferences as the service's "prefs" object.
    static QJsonObject collectPrefsBlob(const Settings& settings);
    // Assigns each well-typed member of the five; the rest stays.
    static void applyPrefsBlob(const QJsonObject& prefs, Settings& settings);

private:
    QCoro::Task<void> runPush(CancellationToken token);
    std::optional<QString> currentAccount() const;

    Settings& m_settings;
    Clock& m_clock;
    KovaAPI& m_api;
    AuthStore& m_authStore;
    // The pending push, cancelled through its token.
    std::optional<CancellationToken> m_pushToken;
};
