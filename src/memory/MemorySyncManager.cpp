#include "memory/MemorySyncManager.h"

#include "platform/Logging.h"

#include "memory/MemorySyncClient.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Installed.h"
#include "platform/PrivateFiles.h"
#include "service/AuthStore.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>

MemorySyncManager& MemorySyncManager::shared()
{
    return Installed<MemorySyncManager>::get();
}

MemorySyncManager::MemorySyncManager(Clock& clock, KovaAPI& api, AuthStore& authStore,
                                     std::shared_ptr<MemoryStore> store, QObject* parent)
    : QObject(parent), m_clock(clock), m_api(api), m_authStore(authStore), m_store(std::move(store))
{}

MemorySyncManager::~MemorySyncManager()
{
    stop();
}

void MemorySyncManager::setCurrentUser(const std::optional<QString>& userId)
{
    if (userId == m_currentUserId)
        return;
    stop();
    m_store->flushNow();
    m_currentUserId = userId;
    const QString url = MemoryStore::defaultStoreURL(userId);
    if (userId && !m_legacyMigrationDone) {
        m_legacyMigrationDone = true; // one attempt per run, whatever its outcome
        const QString legacy = MemoryStore::defaultStoreURL();
        if (!QFile::exists(url) && QFile::exists(legacy)) {
            QFile file(legacy);
            if (file.rename(url)) {
                qCInfo(lcMemory, "[MemorySync] Migrated legacy memory.json → %s",
                       qPrintable(url.section(u'/', -1)));
                QString reason;
                // An older version may have left the file readable by others; the move keeps its mode.
                if (!PrivateFiles::makeFile(url, &reason))
                    qCWarning(lcMemory, "[MemorySync] The migrated rule file stays as it was: %s",
                              qPrintable(reason));
            } else {
                qCWarning(lcMemory, "[MemorySync] Legacy migration failed: %s",
                          qPrintable(file.errorString()));
            }
        }
    }
    m_store = std::make_shared<MemoryStore>(url, learnThreshold);
    if (!m_store->setAsidePath().isEmpty())
        Q_EMIT storeFileSetAside(m_store->setAsidePath());
}

void MemorySyncManager::start()
{
    stop();
    scheduleSync();
    m_timer = m_clock.repeating(interval, this, [this] { scheduleSync(); });
    m_observingQuit = true;
}

void MemorySyncManager::stop()
{
    m_timer.reset();
    m_quickPush.reset();
    if (m_cycleRunning) {
        m_cycleToken.cancel();
        m_cycleRunning = false;
    }
    m_observingQuit = false;
}

void MemorySyncManager::onWillTerminate()
{
    if (m_observingQuit)
        flushSyncOnTerminate();
}

void MemorySyncManager::notifyLearned()
{
    m_quickPush = m_clock.singleShot(quickPushDelay, this, [this] { scheduleSync(); });
}

void MemorySyncManager::scheduleSync()
{
    if (m_cycleRunning)
        return; // at most one cycle at a time; this trigger is dropped
    m_cycleRunning = true;
    m_cycleToken = CancellationToken();
    detach(runSync(m_store, m_cycleToken), lcMemory, "[MemorySync] The sync cycle");
}

QCoro::Task<void> MemorySyncManager::runSync(std::shared_ptr<MemoryStore> store, CancellationToken token)
{
    // The store is the one of the cycle's start: a user switch meanwhile never lets one user's
    // replies reach another user's store.
    if (m_authStore.isSignedIn()) {
        co_await whileAlive(this, pullStep(m_api, store, token));
        if (!token.isCancelled())
            co_await whileAlive(this, pushStep(m_api, store, token));
    }
    if (m_cycleToken == token) {
        m_cycleRunning = false;
        Q_EMIT syncFinished();
    }
}

QCoro::Task<void> MemorySyncManager::pullStep(KovaAPI& api, std::shared_ptr<MemoryStore> store,
                                              CancellationToken token)
{
    std::optional<MemorySyncClient::PullResponse> response;
    try {
        response = co_await MemorySyncClient::pull(api, store->lastSyncAt(), token);
    } catch (...) {
        // Dropped: the next trigger tries again.
        qCInfo(lcMemory, "[MemorySync] Pulling the rules failed: %s",
               qPrintable(describeError(std::current_exception())));
        co_return;
    }
    if (token.isCancelled())
        co_return;
    if (!response->rules.isEmpty())
        store->mergeServerRules(response->rules);
    store->setLastSyncAt(response->serverTime);
}

QCoro::Task<void> MemorySyncManager::pushStep(KovaAPI& api, std::shared_ptr<MemoryStore> store,
                                              CancellationToken token)
{
    // Taken once: rules learned meanwhile go out with the next cycle.
    const QList<MemoryRule> rules = store->unsyncedRules();
    for (qsizetype from = 0; from < rules.size(); from += pushChunkSize) {
        std::optional<MemorySyncClient::PushResponse> response;
        try {
            response = co_await MemorySyncClient::push(api, rules.mid(from, pushChunkSize), token);
        } catch (...) {
            // Later chunks keep their local ids for a later cycle.
            qCInfo(lcMemory, "[MemorySync] Pushing the rules failed: %s",
                   qPrintable(describeError(std::current_exception())));
            co_return;
        }
        if (token.isCancelled())
            co_return;
        QList<MemoryStore::ConfirmedID> confirmed;
        for (const auto& row : response->merged)
            confirmed.append({row.pattern, row.id, row.updatedAt});
        // The sync moment stays the pull's: rules other devices pushed after the pull and
        // before this push would otherwise never be pulled. The next pull brings this push's
        // rules back too; the store knows them and skips them.
        store->replaceLocalIDs(confirmed);
    }
}

namespace {

struct TerminateWait {
    bool done = false;
    QPointer<QEventLoop> loop;
};

QCoro::Task<void> pushAndSignal(KovaAPI& api, std::shared_ptr<MemoryStore> store, CancellationToken token,
                                std::shared_ptr<TerminateWait> wait,
                                QCoro::Task<void> (*push)(KovaAPI&, std::shared_ptr<MemoryStore>,
                                                          CancellationToken))
{
    co_await push(api, std::move(store), token);
    wait->done = true;
    if (wait->loop)
        wait->loop->quit();
}

} // namespace

void MemorySyncManager::flushSyncOnTerminate()
{
    const std::shared_ptr<MemoryStore> store = m_store;
    if (!store->unsyncedRules().isEmpty() && m_authStore.isSignedIn()) {
        CancellationToken token;
        auto wait = std::make_shared<TerminateWait>();
        QEventLoop loop;
        wait->loop = &loop;
        auto limit = m_clock.singleShot(terminatePushLimit, &loop, [&loop] { loop.quit(); });
        detach(pushAndSignal(m_api, store, token, wait, &MemorySyncManager::pushStep), lcMemory,
               "[MemorySync] The push at quit");
        if (!wait->done)
            loop.exec();
        // At the limit the request is aborted; its rules stay local in the file for a later run.
        token.cancel();
    }
    store->flushNow();
}
