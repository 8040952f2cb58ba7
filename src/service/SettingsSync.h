#pragma once

#include "foundation/Settings.h"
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

// Keeps the five synchronised preferences and the custom word list in step with the account: a
// pull that merges the account's values and uploads what the account lacks, and a push two
// seconds after the last local change. Every failure is logged and goes no further. Main thread
// only.
// The account holds one record, and the last change made anywhere wins. A local change stays
// marked in the preferences (Settings::unconfirmed(), value by value and word by word) until the
// service holds it; only marked values are newer here than on the service. So a push or a pull
// sends the five preferences with the marked ones from here and the rest as the record the
// service holds at that moment, and a pull takes the service's values for the rest; a computer
// that was away or killed before its push never puts back what it did not change. The quit sends
// what is marked at once.
// The record's other members are not ours and never go back: a record written by an older or
// newer program still takes our five. Preferences the service refuses for their content (400,
// 422) stay marked, are told once (preferencesRefused()) and are not sent again until they
// differ, the account changes or the program starts again.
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

    // Whether the service refused the last preferences sent for their content; they stay marked.
    bool preferencesRefused() const { return m_refusal.has_value(); }

    Settings& settings() const { return m_settings; }

    // Fetches the account's preferences and word list and merges them: the service's values
    // replace the local ones that are not marked (nor were when the fetches went out, nor were
    // changed since); the marked ones, laid over the service's record, are uploaded. An account
    // that holds no preferences gets the local ones, a service word list that is empty gets the
    // local one. A failed fetch changes and uploads nothing of its part; a pull whose account was
    // logged out or replaced meanwhile is dropped.
    QCoro::Task<void> pullFromServer();
    // Asks for a push of what is marked, 2 s after the last request: the service's current
    // record is fetched, the marked values laid over it and uploaded when that changes it.
    void scheduleLocalChangePush();
    // Cancels a pending push (at logout, before the preferences are reset) and forgets a refusal.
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
    // Assigns each well-typed member of the five, except those of `keep`; the rest stays.
    static void applyPrefsBlob(const QJsonObject& prefs, Settings& settings,
                               Settings::SyncedValues keep = {});
    // The five as they are to be sent: the local values of `marked`, the service's for the rest
    // (the local one where the service's is missing or of no use); nothing else of the service's.
    static QJsonObject outgoingPrefs(const QJsonObject& service, const Settings& settings,
                                     Settings::SyncedValues marked);
    // The word list after this computer's unconfirmed changes: the service's list in its order
    // without the words removed here, then the words added here that it lacks, in the order they
    // were added, as long as the list has fewer than Settings::maxDictionaryWords. An empty service
    // list never wipes a local one: the local list is kept whole.
    static QStringList mergedWordList(const QStringList& service, const QStringList& local,
                                      const Settings::UnconfirmedChanges& marks);

Q_SIGNALS:
    void preferencesRefusedChanged(bool refused);

private:
    struct QuitPush;
    // Preferences the service refused for their content, and for which account.
    struct Refusal {
        QString account;
        QJsonObject prefs;
    };
    // What a push or a pull leaves on the service: each part as the service will hold it (none:
    // not known, left alone) and whether it has to be uploaded for that.
    struct Outgoing {
        std::optional<QJsonObject> prefs;
        bool uploadPrefs = false;
        std::optional<QStringList> words;
        bool uploadWords = false;
    };

    QCoro::Task<void> runPush(CancellationToken token);
    // Fetches the parts of the service's record that have marked values, lays the marked values
    // over them and uploads what that changes; nothing when nothing is marked.
    QCoro::Task<void> pushUnconfirmed(CancellationToken token);
    // Uploads both parts at once (each when there is something to send); the marks of what the
    // service then holds go.
    QCoro::Task<void> send(Outgoing outgoing, CancellationToken token);
    void setRefusal(std::optional<Refusal> refusal);
    // Cancels the pending push only: a newer push or the quit's takes its place.
    void stopPendingPush();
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
    std::optional<Refusal> m_refusal;
};
