#include "chat/ChatSessionsStore.h"

#include "platform/Logging.h"

#include "chat/ChatSessionsFileError.h"
#include "foundation/L10n.h"
#include "memory/MemoryStore.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Installed.h"
#include "platform/PrivateFiles.h"
#include "service/KovaAPI.h"
#include "service/KovaAPIError.h"
#include "service/ResponseTooLargeError.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QPromise>
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString describe(const std::exception_ptr& error)
{
    const QString text = describeError(error);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// Whether a request failed because the service does not have what it names.
bool isNotFound(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KovaAPIError& e) {
        return e.kind() == KovaAPIError::Kind::httpError && e.status() == 404;
    } catch (...) {
        return false;
    }
}

// The service's list as it came, or why there is none (logged here).
struct PulledBody {
    std::optional<QByteArray> body;
    bool tooLarge = false;
};

void logPullFailure()
{
    qCWarning(lcChat, "[ChatSessionsStore] Pull failed: %s", qPrintable(describe(std::current_exception())));
}

QCoro::Task<PulledBody> fetchBody(KovaAPI& api)
{
    PulledBody pulled;
    try {
        QByteArray body = co_await api.fetchChatSessionsBody();
        pulled.body = std::move(body);
    } catch (const ResponseTooLargeError&) {
        pulled.tooLarge = true;
        logPullFailure();
    } catch (...) {
        logPullFailure();
    }
    co_return pulled;
}

// The decoded list, or none when it could not be decoded (logged here).
template <typename List> QCoro::Task<std::optional<List>> decoded(QFuture<List> decoding)
{
    std::optional<List> sessions;
    try {
        List list = co_await decoding;
        sessions = std::move(list);
    } catch (const CancellationError&) {
        // Not decoded: another binding took over.
    } catch (...) {
        logPullFailure();
    }
    co_return sessions;
}

// Decoding a list leaves many short-lived pieces freed in the allocator's pools, which glibc keeps
// for the process: given back once it is done, the process holds about what the list takes.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Keeps, of the service's conversations, the newest that fit in `room` bytes of the file beside
// those held only here: what stays is the newest part of the list, without gaps, in the list's
// order. Returns how many were left out (they stay on the service).
qsizetype keepNewestThatFit(QList<StoredChatSession>& pulled, const QList<StoredChatSession>& mine,
                            qint64 room)
{
    using SyncState = ChatSessionsFile::SyncState;
    QSet<QUuid> listed;
    listed.reserve(pulled.size());
    for (const auto& s : std::as_const(pulled))
        listed.insert(s.id);
    qint64 used = 4; // "[\n" and "]\n"
    for (const auto& s : mine)
        if (!listed.contains(s.id))
            used += ChatSessionsFile::encodedSize(s, SyncState{s.updatedAt, false});
    // Each as the file will hold it, confirmed by the service.
    std::vector<std::pair<qint64, qsizetype>> sizes;
    sizes.reserve(size_t(pulled.size()));
    qint64 total = used;
    for (qsizetype i = 0; i < pulled.size(); ++i) {
        const StoredChatSession& s = pulled.at(i);
        sizes.emplace_back(ChatSessionsFile::encodedSize(s, SyncState{s.updatedAt, false}), i);
        total += sizes.back().first;
    }
    if (total <= room)
        return 0;
    std::stable_sort(sizes.begin(), sizes.end(), [&](const auto& a, const auto& b) {
        return pulled.at(a.second).updatedAt > pulled.at(b.second).updatedAt;
    });
    std::vector<bool> keep(size_t(pulled.size()), false);
    for (const auto& [size, index] : sizes) {
        if (used + size > room)
            break;
        used += size;
        keep[size_t(index)] = true;
    }
    QList<StoredChatSession> kept;
    for (qsizetype i = 0; i < pulled.size(); ++i)
        if (keep[size_t(i)])
            kept.append(std::move(pulled[i]));
    const qsizetype left = pulled.size() - kept.size();
    pulled = std::move(kept);
    return left;
}

// Records by id, for lookups in a merge.
QHash<QUuid, const StoredChatSession*> indexOf(const QList<StoredChatSession>& sessions)
{
    QHash<QUuid, const StoredChatSession*> index;
    index.reserve(sessions.size());
    // The first of two with one id, as session() finds it.
    for (auto it = sessions.crbegin(); it != sessions.crend(); ++it)
        index.insert(it->id, &*it);
    return index;
}

} // namespace

static_assert(
    KovaAPI::chatSessionsMaxBodyBytes >= 2 * ChatSessionsStore::maxFileBytes,
    "every computer fetches back what another keeps, and what reached the service when it filled up");

struct ChatSessionsStore::PendingWrite {
    QList<StoredChatSession> snapshot;
    SyncStates states;
    QString path;
    std::unique_ptr<Timer> timer;
};

ChatSessionsStore& ChatSessionsStore::shared()
{
    return Installed<ChatSessionsStore>::get();
}

ChatSessionsStore::ChatSessionsStore(Clock& clock, KovaAPI& api, QString dataFolder, QObject* parent)
    : QObject(parent), m_clock(clock), m_api(api),
      m_dataFolder(dataFolder.isEmpty() ? MemoryStore::memoryDir() : std::move(dataFolder))
{}

ChatSessionsStore::~ChatSessionsStore()
{
    for (const auto& token : std::as_const(m_pendingPushes))
        token.cancel();
    // The queue's work reports back to this object: it ends while the object is whole.
    m_ioQueue.waitUntilIdle();
}

QString ChatSessionsStore::storeURL(const QString& userId) const
{
    return m_dataFolder + QStringLiteral("/chat_sessions_") + MemoryStore::encodeFileName(userId) +
           QStringLiteral(".json");
}

// --- binding ---

void ChatSessionsStore::setCurrentUser(std::optional<QString> userId)
{
    Q_EMIT currentUserWillChange(userId);
    // A file still being read, with nothing changed here meanwhile, has nothing to be written
    // with: it is let go rather than waited for.
    if (m_load && m_changedWhileLoading.isEmpty() && !m_writeAfterLoad && !m_deferredPull)
        m_load.reset();
    // What the leaving binding changed last still reaches its own file.
    flush();
    for (const auto& token : std::as_const(m_pendingPushes))
        token.cancel();
    m_pendingPushes.clear();
    m_sync.clear();
    m_deletedDrafts.clear();
    m_failedDeletes.clear();
    m_runningPulls.clear();
    m_deferredPull.reset();
    m_deferredPullChanges.reset();
    ++m_binding;
    m_currentUserId = std::move(userId);
    m_sessions.clear();
    m_writeBlocked = false;
    m_setAsidePath.clear();
    m_fileFull = false;
    m_listTooLarge = false;
    m_listTrimmed = false;
    m_lastWriteFailed = false;
    m_failedWrites = 0;
    m_writeRetry.reset();
    updateNotice();
    if (!m_currentUserId) {
        m_storeURL.reset();
    } else {
        m_storeURL = storeURL(*m_currentUserId);
        loadFromDisk();
    }
    Q_EMIT currentUserChanged(m_currentUserId);
}

// What the queue read from a binding's file.
struct ChatSessionsStore::Load {
    QList<StoredChatSession> sessions;
    SyncStates states;
    std::optional<QString> error;
};

void ChatSessionsStore::loadFromDisk()
{
    if (!m_storeURL || !QFile::exists(*m_storeURL))
        return;
    // Read on the queue, behind the writes of earlier bindings; taken in on this thread.
    auto load = std::make_shared<Load>();
    m_load = load;
    m_changedWhileLoading.clear();
    m_writeAfterLoad = false;
    m_ioQueue.async([this, load, path = *m_storeURL, limit = m_fileLimit] {
        try {
            load->sessions = ChatSessionsFile::read(path, limit, &load->states);
        } catch (const ChatSessionsFileError& e) {
            load->error = e.description();
        }
        releaseFreedMemory();
        // The store outlives its queue's work (its destructor waits for it before the object goes).
        QMetaObject::invokeMethod(
            this, [this, load] { finishLoad(load); }, Qt::QueuedConnection);
    });
}

void ChatSessionsStore::finishLoad(std::shared_ptr<Load> load)
{
    // Taken in already (by flush()), or the binding it was read for has ended.
    if (!load || m_load != load)
        return;
    m_load.reset();
    const QSet<QUuid> changed = std::exchange(m_changedWhileLoading, {});
    const bool writeAfterLoad = std::exchange(m_writeAfterLoad, false);
    if (load->error) {
        setAside(*load->error);
    } else {
        // The file's conversations, with what changed while it was read on top: a changed one
        // keeps its new state in its place (and the confirmed state the file knew), a deleted one
        // stays deleted, a new one follows at the end.
        QList<StoredChatSession> merged;
        SyncStates states;
        QSet<QUuid> placed;
        QList<StoredChatSession> leftDrafts;
        for (auto& stored : load->sessions) {
            const SyncState known = load->states.value(stored.id);
            if (changed.contains(stored.id)) {
                if (placed.contains(stored.id))
                    continue;
                if (const auto mine = session(stored.id)) {
                    SyncState state = m_sync.value(stored.id);
                    if (!state.syncedAt)
                        state.syncedAt = known.syncedAt;
                    merged.append(*mine);
                    states.insert(stored.id, state);
                    placed.insert(stored.id);
                }
                continue;
            }
            // Empty drafts left behind by a quit or a logout (or deleted, with the deletion not
            // confirmed yet): deleted now, on the service too. They stay in the file until then.
            if (stored.messages.isEmpty() && known.draft)
                leftDrafts.append(stored);
            else
                merged.append(stored);
            if (known != SyncState())
                states.insert(stored.id, known);
        }
        for (const auto& mine : std::as_const(m_sessions))
            if (!placed.contains(mine.id)) {
                merged.append(mine);
                states.insert(mine.id, m_sync.value(mine.id));
            }
        for (const auto& draft : std::as_const(m_deletedDrafts))
            states.insert(draft.id, m_sync.value(draft.id));
        m_sessions = std::move(merged);
        m_sync = std::move(states);
        m_deletedDrafts += leftDrafts;
        for (const auto& draft : std::as_const(leftDrafts))
            schedulePush(draft.id, true);
    }
    if (writeAfterLoad || !changed.isEmpty())
        scheduleWrite();
    if (m_deferredPull) {
        const QList<StoredChatSession> pulled = std::move(*m_deferredPull);
        const std::shared_ptr<PullChanges> changes = std::move(m_deferredPullChanges);
        m_deferredPull.reset();
        endPull(changes);
        applyPulled(pulled, *changes);
    }
    Q_EMIT sessionsLoaded();
}

void ChatSessionsStore::setAside(const QString& error)
{
    qCWarning(lcChat, "[ChatSessionsStore] Failed to load %s: %s", qPrintable(*m_storeURL),
              qPrintable(error));
    // Keep the user's file: move it aside so that no write replaces it.
    QString reason;
    const QString aside = PrivateFiles::setAside(*m_storeURL, &reason);
    if (!aside.isEmpty()) {
        m_setAsidePath = aside;
        qCWarning(lcChat, "[ChatSessionsStore] Unreadable conversation file set aside as %s",
                  qPrintable(aside));
        Q_EMIT fileSetAside(aside);
    } else {
        m_writeBlocked = true;
        qCWarning(lcChat, "[ChatSessionsStore] Could not set %s aside (%s); it will not be written",
                  qPrintable(*m_storeURL), qPrintable(reason));
    }
}

void ChatSessionsStore::updateNotice()
{
    // A full file says what the user must do before sending again; it goes first.
    std::optional<QString> notice;
    if (m_fileFull)
        notice =
            loc(QStringLiteral("Your conversations have reached the size this computer keeps. Delete old "
                               "conversations before sending new messages; your latest messages are "
                               "saved on the server."));
    else if (m_listTooLarge)
        notice = loc(QStringLiteral(
            "Your conversations on the server are too large to download; those on this computer are kept."));
    else if (m_listTrimmed)
        notice = loc(QStringLiteral(
            "This computer keeps your most recent conversations; older ones stay on the server."));
    if (notice == m_storageNotice)
        return;
    m_storageNotice = std::move(notice);
    Q_EMIT storageNoticeChanged();
}

// --- the list ---

void ChatSessionsStore::upsert(StoredChatSession session, bool draft)
{
    session.updatedAt = m_clock.now();
    const QUuid id = session.id;
    // The confirmed state stays as it was: the new one waits for its upload.
    m_sync[id].draft = draft;
    m_deletedDrafts.removeIf([&](const StoredChatSession& s) { return s.id == id; });
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                           [&](const StoredChatSession& s) { return s.id == id; });
    if (it != m_sessions.end())
        *it = std::move(session);
    else
        m_sessions.append(std::move(session));
    notePullChange(id);
    if (m_load)
        m_changedWhileLoading.insert(id);
    scheduleWrite();
    schedulePush(id, false);
}

void ChatSessionsStore::deleteSession(const QUuid& id)
{
    // An unused draft stays in the file until the service has confirmed its deletion, so that a
    // quit or a rebinding before then cannot leave it on the service for good.
    if (const auto record = session(id); record && record->messages.isEmpty() && m_sync.value(id).draft) {
        m_deletedDrafts.removeIf([&](const StoredChatSession& d) { return d.id == id; });
        m_deletedDrafts.append(*record);
    } else {
        m_sync.remove(id);
    }
    m_sessions.removeIf([&](const StoredChatSession& s) { return s.id == id; });
    notePullChange(id);
    if (m_load)
        m_changedWhileLoading.insert(id);
    scheduleWrite();
    schedulePush(id, true);
}

std::optional<StoredChatSession> ChatSessionsStore::session(const QUuid& id) const
{
    for (const auto& s : m_sessions)
        if (s.id == id)
            return s;
    return std::nullopt;
}

bool ChatSessionsStore::waitsForUpload(const QUuid& id) const
{
    const auto record = session(id);
    return record && waitsForUpload(*record);
}

bool ChatSessionsStore::waitsForUpload(const StoredChatSession& record) const
{
    const auto syncedAt = m_sync.value(record.id).syncedAt;
    return !syncedAt || *syncedAt != record.updatedAt;
}

std::optional<StoredChatSession> ChatSessionsStore::mostRecentSession() const
{
    const StoredChatSession* best = nullptr;
    for (const auto& s : m_sessions)
        if (!best || s.updatedAt > best->updatedAt)
            best = &s;
    if (!best)
        return std::nullopt;
    return *best;
}

QList<StoredChatSession> ChatSessionsStore::allSessions() const
{
    QList<StoredChatSession> sorted = m_sessions;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const StoredChatSession& a, const StoredChatSession& b) { return a.updatedAt > b.updatedAt; });
    return sorted;
}

// --- the file ---

void ChatSessionsStore::scheduleWrite()
{
    if (!m_storeURL || m_writeBlocked)
        return;
    // Written once the file is in: written now, it would lose what is still being read.
    if (m_load) {
        m_writeAfterLoad = true;
        return;
    }
    m_pendingWrite.reset();
    auto write = std::make_unique<PendingWrite>();
    write->snapshot = m_sessions + m_deletedDrafts;
    write->states = m_sync;
    write->path = *m_storeURL;
    write->timer = m_clock.singleShot(writeDelay, this, [this] { submitPendingWrite(); });
    m_pendingWrite = std::move(write);
}

void ChatSessionsStore::submitPendingWrite()
{
    if (!m_pendingWrite)
        return;
    QList<StoredChatSession> snapshot = std::move(m_pendingWrite->snapshot);
    SyncStates states = std::move(m_pendingWrite->states);
    QString path = std::move(m_pendingWrite->path);
    // We may be inside the timer's own signal: let it go once that has returned.
    m_pendingWrite->timer->stop();
    m_pendingWrite->timer.release()->deleteLater();
    m_pendingWrite.reset();
    m_ioQueue.async([this, snapshot = std::move(snapshot), states = std::move(states), path = std::move(path),
                     limit = m_fileLimit, binding = quint64(m_binding)] {
        const WriteOutcome outcome = writeSnapshot(snapshot, states, path, limit);
        if (binding == m_binding)
            m_lastWriteFailed = outcome == WriteOutcome::failed;
        // The store outlives its queue's work (its destructor waits for it before the object goes).
        QMetaObject::invokeMethod(
            this, [this, binding, outcome] { writeDone(binding, outcome); }, Qt::QueuedConnection);
    });
}

void ChatSessionsStore::writeDone(quint64 binding, WriteOutcome outcome)
{
    if (binding != m_binding)
        return;
    if (outcome == WriteOutcome::failed) {
        // Nothing else would write the file again before the next change: tried again after a
        // while, longer each time, so that a disk that stays full is not hammered.
        const auto delay = std::min(writeRetryMax, writeRetryFirst * (1 << std::min(m_failedWrites, 6)));
        ++m_failedWrites;
        m_writeRetry = m_clock.singleShot(delay, this, [this] { retryWrite(); });
        return;
    }
    m_failedWrites = 0;
    m_writeRetry.reset();
    m_fileFull = outcome == WriteOutcome::tooLarge;
    updateNotice();
}

void ChatSessionsStore::retryWrite()
{
    // We are inside the timer's own signal: let it go once that has returned.
    if (m_writeRetry)
        m_writeRetry.release()->deleteLater();
    // A write already on its way carries the latest list.
    if (m_pendingWrite)
        return;
    scheduleWrite();
    submitPendingWrite();
}

void ChatSessionsStore::flush()
{
    // A file still being read is taken in first, so that what changed meanwhile is written with it.
    if (m_load) {
        m_ioQueue.waitUntilIdle();
        finishLoad(m_load);
    }
    submitPendingWrite();
    m_ioQueue.waitUntilIdle();
    // The last write failed (maybe still waiting for its next try): once more before the end.
    if (m_lastWriteFailed) {
        m_writeRetry.reset();
        scheduleWrite();
        submitPendingWrite();
        m_ioQueue.waitUntilIdle();
    }
}

ChatSessionsStore::WriteOutcome ChatSessionsStore::writeSnapshot(const QList<StoredChatSession>& snapshot,
                                                                 const SyncStates& states,
                                                                 const QString& path, qint64 limit)
{
    const ChatSessionsFile::Written written = ChatSessionsFile::write(path, snapshot, states, limit);
    // A file over the limit would be set aside at the next start with every conversation in it;
    // the file on disk keeps its last state instead (the service still gets every upload).
    if (written.tooLarge) {
        qCWarning(lcChat, "[ChatSessionsStore] Write failed: %s",
                  qPrintable(QStringLiteral("the conversations take %1 bytes, more than the %2 a "
                                            "conversation file may hold; the file keeps its last state")
                                 .arg(written.bytes)
                                 .arg(limit)));
        return WriteOutcome::tooLarge;
    }
    if (written.error) {
        qCWarning(lcChat, "[ChatSessionsStore] Write failed: %s", qPrintable(*written.error));
        return WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

QByteArray ChatSessionsStore::encodeFile(const QList<StoredChatSession>& sessions, const SyncStates& states)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ChatSessionsFile::encode(buffer, sessions, states);
    return buffer.data();
}

QList<StoredChatSession> ChatSessionsStore::decodeFile(const QByteArray& bytes, SyncStates* states)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ChatSessionsFile::decode(buffer, states);
}

// --- the service ---

void ChatSessionsStore::schedulePush(const QUuid& id, bool isDelete)
{
    if (auto it = m_pendingPushes.find(id); it != m_pendingPushes.end())
        it->cancel();
    CancellationToken token;
    m_pendingPushes.insert(id, token);
    detach(runPush(id, isDelete, m_binding, token), lcChat, "Pushing a chat");
}

void ChatSessionsStore::forgetPush(const QUuid& id, const CancellationToken& token)
{
    // Only our own entry: a later change may have put its upload there meanwhile.
    if (auto it = m_pendingPushes.find(id); it != m_pendingPushes.end() && *it == token)
        m_pendingPushes.erase(it);
}

QCoro::Task<void> ChatSessionsStore::runPush(QUuid id, bool isDelete, quint64 binding,
                                             CancellationToken token)
{
    try {
        co_await whileAlive(this, cancellableSleep(m_clock, pushDebounce, token));
    } catch (const CancellationError&) {
        co_return; // a later change, or another binding, took over (or the store is gone)
    }
    std::optional<StoredChatSession> record;
    if (!isDelete)
        record = session(id);
    QCoro::Task<void> request =
        record ? m_api.upsertChatSession(*record, token) : m_api.deleteChatSession(id, token);
    const Settled<void> ending = co_await whileAlive(this, settled(std::move(request)));
    const std::exception_ptr failure = ending.failure;
    if (isCancellation(failure))
        co_return;
    if (failure) {
        if (record)
            qCWarning(lcChat, "[ChatSessionsStore] Push upsert failed: %s", qPrintable(describe(failure)));
        else if (isDelete)
            qCWarning(lcChat, "[ChatSessionsStore] Push delete failed: %s", qPrintable(describe(failure)));
        // A conversation that vanished before its upload fails silently.
    }
    if (m_binding != binding)
        co_return;
    if (record) {
        // Confirmed: the state sent is the service's now (a failed upload leaves the conversation
        // waiting, in the file too, so that it goes again after a pull).
        if (!failure)
            markSynced(id, record->updatedAt);
    } else if (failure && !isNotFound(failure)) {
        m_failedDeletes.insert(id);
    } else {
        // Deleted there (or never got there).
        m_failedDeletes.remove(id);
        forgetDeletedDraft(id);
    }
    forgetPush(id, token);
}

void ChatSessionsStore::forgetDeletedDraft(const QUuid& id)
{
    if (m_deletedDrafts.removeIf([&](const StoredChatSession& s) { return s.id == id; }) > 0) {
        m_sync.remove(id);
        scheduleWrite();
    }
}

void ChatSessionsStore::markSynced(const QUuid& id, const QDateTime& updatedAt)
{
    if (!session(id))
        return;
    SyncState& state = m_sync[id];
    if (state.syncedAt == updatedAt)
        return;
    state.syncedAt = updatedAt;
    scheduleWrite();
}

// --- pull ---

void ChatSessionsStore::notePullChange(const QUuid& id)
{
    for (const auto& changes : m_runningPulls)
        changes->touched.insert(id);
}

QCoro::Task<void> ChatSessionsStore::pullFromServer()
{
    if (!m_currentUserId)
        co_return; // nobody bound: nothing to pull
    // Registered at once (the task runs eagerly up to its first wait), so that every change made
    // while it runs is noted.
    const auto changes = std::make_shared<PullChanges>();
    m_runningPulls.push_back(changes);
    const quint64 binding = m_binding;
    PulledBody pulled = co_await whileAlive(this, fetchBody(m_api));
    // The list of a binding that has ended (another user, or the same one bound again) is dropped.
    if (m_binding != binding) {
        endPull(changes);
        co_return;
    }
    if (pulled.tooLarge) {
        m_listTooLarge = true;
        updateNotice();
    }
    if (!pulled.body) {
        endPull(changes);
        co_return;
    }
    std::optional<PulledList> decodedList =
        co_await whileAlive(this, decoded(decodePulled(std::move(*pulled.body))));
    if (m_binding != binding || !decodedList) {
        endPull(changes);
        co_return;
    }
    m_listTooLarge = false;
    m_listTrimmed = decodedList->leftOnService > 0;
    if (m_listTrimmed)
        qCInfo(lcChat, "[ChatSessionsStore] %lld older conversations stay on the service only",
               qlonglong(decodedList->leftOnService));
    updateNotice();
    std::optional<QList<StoredChatSession>> sessions = std::move(decodedList->sessions);
    // The file is still being read: the list is put in place once it is in.
    if (m_load) {
        if (m_deferredPullChanges)
            endPull(m_deferredPullChanges);
        m_deferredPull = std::move(*sessions);
        m_deferredPullChanges = changes;
        co_return;
    }
    endPull(changes);
    applyPulled(*sessions, *changes);
}

QFuture<ChatSessionsStore::PulledList> ChatSessionsStore::decodePulled(QByteArray body)
{
    auto promise = std::make_shared<QPromise<PulledList>>();
    QFuture<PulledList> future = promise->future();
    promise->start();
    auto held = std::make_shared<QByteArray>(std::move(body));
    // Behind the reading of the file, whose conversations are then known here too: a conversation
    // listed as this computer holds it stays one copy. The body goes as soon as it is decoded.
    m_ioQueue.async([this, promise, held, mine = m_sessions, load = m_load, binding = quint64(m_binding),
                     room = pulledRoom(m_fileLimit)] {
        // Another binding began while this waited its turn: its list is not wanted.
        if (m_binding != binding) {
            promise->setException(std::make_exception_ptr(CancellationError()));
            promise->finish();
            return;
        }
        QHash<QUuid, StoredChatSession> known;
        if (load)
            for (const auto& s : std::as_const(load->sessions))
                known.insert(s.id, s);
        for (const auto& s : std::as_const(mine))
            known.insert(s.id, s);
        try {
            QBuffer buffer;
            // The file's form is larger than the list's, but not three times as large: a smaller
            // list fits without its conversations being measured (the write still checks).
            const bool mayNotFit = held->size() > room / 3;
            buffer.setData(std::exchange(*held, QByteArray()));
            buffer.open(QIODevice::ReadOnly);
            PulledList pulled{KovaAPI::decodeChatSessions(buffer, known)};
            if (mayNotFit) {
                QList<StoredChatSession> here = mine;
                if (load)
                    here += load->sessions;
                pulled.leftOnService = keepNewestThatFit(pulled.sessions, here, room);
            }
            promise->addResult(std::move(pulled));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
        releaseFreedMemory();
    });
    return future;
}

void ChatSessionsStore::endPull(const std::shared_ptr<PullChanges>& changes)
{
    m_runningPulls.erase(std::remove(m_runningPulls.begin(), m_runningPulls.end(), changes),
                         m_runningPulls.end());
}

void ChatSessionsStore::applyPulled(const QList<StoredChatSession>& pulled, const PullChanges& changes)
{
    // The service's list wins for what it has confirmed. Conversations the service may not know
    // in their local state keep it (present or deleted): changed or deleted while the pull ran,
    // with an upload or a deletion still pending or failed, or waiting for their upload since an
    // earlier run (changed after their last confirmed state, or never confirmed at all).
    QSet<QUuid> local = changes.touched;
    for (auto it = m_pendingPushes.cbegin(); it != m_pendingPushes.cend(); ++it)
        local.insert(it.key());
    local.unite(m_failedDeletes);
    for (const auto& draft : std::as_const(m_deletedDrafts))
        local.insert(draft.id);
    QList<QUuid> waiting;
    const auto index = indexOf(m_sessions);
    for (const auto& mine : std::as_const(m_sessions)) {
        // The first record of the id, as session() finds it.
        if (index.value(mine.id) == &mine && waitsForUpload(mine)) {
            local.insert(mine.id);
            if (!m_pendingPushes.contains(mine.id))
                waiting.append(mine.id);
        }
    }

    QList<StoredChatSession> merged;
    merged.reserve(pulled.size());
    SyncStates states;
    QSet<QUuid> placed;
    for (const auto& remote : pulled) {
        if (!local.contains(remote.id)) {
            merged.append(remote);
            // What the service lists is confirmed; a draft of ours stays one while it is empty.
            states.insert(remote.id,
                          {remote.updatedAt, m_sync.value(remote.id).draft && remote.messages.isEmpty()});
            continue;
        }
        if (placed.contains(remote.id))
            continue;
        if (const StoredChatSession* mine = index.value(remote.id)) {
            merged.append(*mine);
            states.insert(remote.id, m_sync.value(remote.id));
            placed.insert(remote.id);
        }
    }
    for (const auto& mine : std::as_const(m_sessions))
        if (local.contains(mine.id) && !placed.contains(mine.id)) {
            merged.append(mine);
            states.insert(mine.id, m_sync.value(mine.id));
            placed.insert(mine.id);
        }
    for (const auto& draft : std::as_const(m_deletedDrafts))
        states.insert(draft.id, m_sync.value(draft.id));
    m_sessions = std::move(merged);
    m_sync = std::move(states);
    scheduleWrite();
    qCInfo(lcChat, "[ChatSessionsStore] Pulled %d conversations; %d kept as they are here",
           int(pulled.size()), int(local.size()));
    // The service has not got them yet: they go again.
    if (!waiting.isEmpty())
        qCInfo(lcChat, "[ChatSessionsStore] Uploading %d conversations the service has not confirmed",
               int(waiting.size()));
    for (const QUuid& id : std::as_const(waiting))
        schedulePush(id, false);
}
