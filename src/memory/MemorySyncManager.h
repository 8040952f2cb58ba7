#pragma once

#include "memory/MemoryStore.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class AuthStore;
class Clock;
class KovaAPI;
class Timer;

// Holds the signed-in user's rule store and synchronises it with the service: a cycle (pull,
// then push of unconfirmed rules in chunks of 100) at start(), every 300 s, 3 s after the last
// learned rule, and a last push of unconfirmed rules at quit (at most 2 s), after which the rule
// file is written. Only a pull moves the store's sync moment, so each pull asks from the moment
// of the one before and misses nothing pushed meanwhile. Everything runs on the main thread: the timers are
// main-thread timers of the injected clock and a cycle is a coroutine whose service calls run there too.
class MemorySyncManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds interval{300};
    static constexpr std::chrono::seconds quickPushDelay{3};
    static constexpr std::chrono::seconds terminatePushLimit{2};
    static constexpr int pushChunkSize = 100;
    static constexpr int learnThreshold = 2;

    // The manager the application installed; it starts on the unbound store
    // ("memory_unbound.json") until a user is set.
    static MemorySyncManager& shared();

    // Pulls and pushes the rules through `api` while `authStore` holds a session token.
    MemorySyncManager(Clock& clock, KovaAPI& api, AuthStore& authStore, std::shared_ptr<MemoryStore> store,
                      QObject* parent = nullptr);
    ~MemorySyncManager() override;

    // The current user's store; read it afresh at every use (a user switch replaces it).
    std::shared_ptr<MemoryStore> store() const { return m_store; }
    const std::optional<QString>& currentUserId() const { return m_currentUserId; }

    // Binds that user's store (nullopt: the unbound store). The same value does nothing;
    // another one stops syncing, writes the old store, moves the legacy "memory.json" into the
    // first user's file of the run when that file does not exist, and opens the new store.
    // Syncing stays stopped until start().
    void setCurrentUser(const std::optional<QString>& userId);
    // (Re)starts the schedule: one cycle now, then every 300 s; observes the quit.
    void start();
    // Stops the schedule, drops the quick sync, cancels a running cycle, forgets the quit.
    void stop();
    // The application's quit path calls this: runs flushSyncOnTerminate() while the schedule is
    // started (between start() and stop()).
    void onWillTerminate();
    // A rule was learned: a cycle 3 s after the last such call.
    void notifyLearned();

    bool isStarted() const { return m_timer != nullptr; }
    bool isSyncing() const { return m_cycleRunning; }

    // The quit step: when the store has unconfirmed rules, pushes them, waiting at most 2 s in a
    // local event loop (network I/O keeps running; the request is aborted at the limit); then, in
    // every case, writes the rule file.
    void flushSyncOnTerminate();

Q_SIGNALS:
    // A cycle ended (it may have failed; failures are dropped).
    void syncFinished();
    // The rule file of a store bound by setCurrentUser() could not be read and was moved to
    // `path` (the first store's is told by its setAsidePath()).
    void storeFileSetAside(const QString& path);

private:
    void scheduleSync();
    QCoro::Task<void> runSync(std::shared_ptr<MemoryStore> store, CancellationToken token);
    // The steps of a cycle work on the store of the cycle's start and never reach the manager:
    // a user switch meanwhile must not let one user's replies into another user's store, and the
    // quit's push runs in a local event loop of its own. They end through their token (stop(),
    // the destructor, the quit's limit), not through the manager's liveness.
    static QCoro::Task<void> pullStep(KovaAPI& api, std::shared_ptr<MemoryStore> store,
                                      CancellationToken token);
    static QCoro::Task<void> pushStep(KovaAPI& api, std::shared_ptr<MemoryStore> store,
                                      CancellationToken token);

    Clock& m_clock;
    KovaAPI& m_api;
    AuthStore& m_authStore;
    std::shared_ptr<MemoryStore> m_store;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<Timer> m_quickPush;
    CancellationToken m_cycleToken;
    bool m_cycleRunning = false;
    bool m_observingQuit = false;
    std::optional<QString> m_currentUserId;
    bool m_legacyMigrationDone = false;
};
