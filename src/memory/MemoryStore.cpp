/*
 * Keeps one MemoryEngine in memory and saves its state to a JSON rule file, with a worker thread
 * doing the writes. The engine and the write schedule are guarded by m_lock. A change that alters
 * state arms a write due writeDelayMs later; the worker waits on m_wake until then, takes a
 * snapshot and writes the file. m_fileLock serialises the worker, flushNow and reset, and it is
 * always taken before m_lock, never while holding it. A failed write that may succeed later is
 * re-armed with a doubling delay. An unreadable file found at start is moved aside, or, if that
 * fails, the store never writes.
 */
#include "memory/MemoryStore.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <algorithm>
#include <pthread.h>

// The vocabulary's category of the program's diagnostics; the engine needs nothing else of it.
Q_LOGGING_CATEGORY(lcMemoryStore, "talvori.memory", QtWarningMsg)

MemoryStore::MemoryStore(const QString& storeURL, int learnThreshold, MemoryStoreClock& clock)
    : m_storeURL(storeURL), m_clock(clock), m_engine(learnThreshold, [&clock] { return clock.now(); })
{
    // The file is read before the worker thread exists, so the load never runs alongside a write.
    loadFromDisk();
    m_worker = std::thread([this] { runWorker(); });
}

MemoryStore::~MemoryStore()
{
    {
        std::lock_guard guard(m_lock);
        // Set under m_lock, which the worker holds while it checks the flag and until it waits, so
        // the notify below cannot be missed. Once the worker sees the flag it returns without
        // writing an armed change.
        m_stopping = true;
    }
    m_wake.notify_all();
    // If the worker is writing, join returns only after that write ends and the worker sees
    // m_stopping.
    m_worker.join();
}

std::unique_ptr<MemoryStore> MemoryStore::makeDefault(int learnThreshold)
{
    return std::make_unique<MemoryStore>(defaultStoreURL(std::nullopt), learnThreshold);
}

QString MemoryStore::encodeFileName(const QString& userId)
{
    // '%' is escaped before '/', so the "%" of a new "%2F" is never escaped again: "a/b%" becomes
    // "a%2Fb%25". Distinct ids therefore give distinct names, and no id can reach a subfolder.
    QString encoded = userId;
    encoded.replace(QLatin1Char('%'), QLatin1String("%25"));
    encoded.replace(QLatin1Char('/'), QLatin1String("%2F"));
    return encoded;
}

QString MemoryStore::defaultStoreURL(const std::optional<QString>& userId)
{
    const QString name = userId
                             ? QStringLiteral("memory_") + encodeFileName(*userId) + QStringLiteral(".json")
                             : QStringLiteral("memory_unbound.json");
    return memoryDir() + QLatin1Char('/') + name;
}

QString MemoryStore::defaultStoreURL()
{
    return memoryDir() + QStringLiteral("/memory.json");
}

QString MemoryStore::memoryDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // writableLocation can return an empty string; in that case the home folder's .local/share is
    // used.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Kova");
}

int MemoryStore::learnThreshold() const
{
    std::lock_guard guard(m_lock);
    return m_engine.learnThreshold();
}

QString MemoryStore::apply(const QString& text) const
{
    std::lock_guard guard(m_lock);
    return m_engine.apply(text);
}

MemoryEngine::ObserveEvent MemoryStore::observe(const QString& our, const QString& userFinal)
{
    MemoryEngine::ObserveEvent event;
    {
        std::lock_guard guard(m_lock);
        event = m_engine.observe(our, userFinal);
    }
    // noChange and noLearn leave the engine as it was, so only these three events arm a write.
    // scheduleWrite takes m_lock itself, so it is called after the guard's scope ends.
    if (event == MemoryEngine::ObserveEvent::pending || event == MemoryEngine::ObserveEvent::learned ||
        event == MemoryEngine::ObserveEvent::reverted)
        scheduleWrite();
    return event;
}

QList<MemoryRule> MemoryStore::allRules() const
{
    std::lock_guard guard(m_lock);
    return m_engine.allRules();
}

bool MemoryStore::forgetRule(const QString& pattern)
{
    bool removed;
    {
        std::lock_guard guard(m_lock);
        removed = m_engine.forgetRule(pattern);
    }
    if (removed)
        scheduleWrite();
    return removed;
}

void MemoryStore::reset()
{
    // Holding the file lock waits out a write in progress, so nothing recreates the file after
    // it is deleted below.
    std::lock_guard file(m_fileLock);
    {
        std::lock_guard guard(m_lock);
        m_engine.reset();
        // Disarmed so the worker does not write the emptied engine and bring the file back.
        m_writeArmed = false;
    }
    // Removed while the file lock is still held, so no write can land between the reset and the
    // removal.
    QFile::remove(m_storeURL);
}

void MemoryStore::flushNow()
{
    // Writes on the caller's thread. The file lock makes it wait for a worker write already in
    // progress.
    std::lock_guard file(m_fileLock);
    MemoryEngine::Snapshot snapshot;
    {
        // Taking the state and dropping the armed write together: a change made after this
        // point arms a new write, so it cannot be lost.
        std::lock_guard guard(m_lock);
        snapshot = snapshotLocked();
        m_writeArmed = false;
    }
    // The user switch and the quit rely on this write; a failure must at least be on record.
    QString error;
    bool retry = false;
    if (!writeSnapshot(snapshot, &error, &retry))
        writeFailed(error, retry);
}

void MemoryStore::writeFailed(const QString& error, bool retry)
{
    qCWarning(lcMemoryStore, "[MemoryStore] Write failed: %s", qPrintable(error));
    // Without retry the cause is a blocked or oversized file, which would fail the same way again,
    // so nothing is re-armed.
    if (!retry)
        return;
    {
        std::lock_guard guard(m_lock);
        // A change armed meanwhile waits for the back-off too: the cause is the same.
        m_writeDueMs = std::max(m_writeArmed ? m_writeDueMs : 0, m_clock.monotonicMs() + m_retryDelayMs);
        m_writeArmed = true;
        // Each failure doubles the next delay, up to retryLongestDelayMs. With a first delay d,
        // failures in a row wait d, 2d, 4d and so on; a successful write resets the delay to
        // retryFirstDelayMs.
        m_retryDelayMs = std::min(m_retryDelayMs * 2, retryLongestDelayMs);
    }
    m_wake.notify_all();
}

bool MemoryStore::writePending() const
{
    std::lock_guard guard(m_lock);
    return m_writeArmed;
}

std::optional<QDateTime> MemoryStore::lastSyncAt() const
{
    std::lock_guard guard(m_lock);
    return m_lastSyncAt;
}

void MemoryStore::setLastSyncAt(const QDateTime& date)
{
    {
        std::lock_guard guard(m_lock);
        m_lastSyncAt = date;
        // m_pushedSinceLastPull serves only mergeServerRules, to recognise echoes of
        // replaceLocalIDs; recording a sync time starts that list afresh.
        m_pushedSinceLastPull.clear();
    }
    scheduleWrite();
}

QList<MemoryRule> MemoryStore::unsyncedRules() const
{
    QList<MemoryRule> rules;
    {
        std::lock_guard guard(m_lock);
        // learned() is keyed by pattern, so each pattern appears at most once; only rules whose id
        // still starts with "local_" are collected.
        for (const MemoryRule& rule : m_engine.learned()) {
            if (rule.isLocal())
                rules.append(rule);
        }
    }
    // Oldest first by createdAt. Rules created at the same moment keep the hash's iteration order,
    // which QHash does not fix.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const MemoryRule& a, const MemoryRule& b) { return a.createdAt < b.createdAt; });
    return rules;
}

void MemoryStore::replaceLocalIDs(const QList<ConfirmedID>& confirmed)
{
    {
        std::lock_guard guard(m_lock);
        for (const ConfirmedID& entry : confirmed) {
            // Every confirmation is recorded, even one skipped below, so mergeServerRules can
            // recognise the pushed rule when the service returns it.
            m_pushedSinceLastPull.append(entry);
            auto rule = m_engine.rule(entry.localPattern);
            // A pattern forgotten since the push, or a rule that already holds a service id, is
            // left as it is.
            if (!rule || !rule->isLocal())
                continue;
            rule->id = entry.serverID;
            rule->updatedAt = entry.updatedAt;
            // putRule replaces the rule under the same pattern, so only the id and updatedAt
            // change.
            m_engine.putRule(*rule);
        }
    }
    scheduleWrite();
}

void MemoryStore::mergeServerRules(const QList<MemoryRule>& rules)
{
    {
        std::lock_guard guard(m_lock);
        for (MemoryRule rule : rules) {
            // A real deletion removes the rule by its pattern; the distant past is the service's
            // "never deleted" and is handled as live below.
            if (rule.deletedAt && *rule.deletedAt != MemoryDate::distantPast()) {
                m_engine.removeRule(rule.pattern);
                continue;
            }
            // A rule that matches a confirmation on id, pattern and updatedAt is this device's own
            // push coming back, and the engine already holds it.
            const bool ownPush = std::any_of(
                m_pushedSinceLastPull.cbegin(), m_pushedSinceLastPull.cend(), [&](const ConfirmedID& c) {
                    return c.serverID == rule.id && c.localPattern == rule.pattern &&
                           c.updatedAt == rule.updatedAt;
                });
            if (ownPush)
                continue;
            // The service marks "never deleted" with the distant past. Kept as a live rule, so it
            // stays in force after the file is read back (loading skips deleted rules).
            rule.deletedAt.reset();
            // putRule drops any rule of that pattern first, so the service's version replaces a
            // local one.
            m_engine.putRule(rule);
        }
    }
    scheduleWrite();
}

MemoryEngine::Snapshot MemoryStore::snapshotLocked() const
{
    // lastSyncAt belongs to the store, not the engine, so it is added to the engine's snapshot;
    // callers hold m_lock.
    MemoryEngine::Snapshot snapshot = m_engine.snapshot();
    snapshot.lastSyncAt = m_lastSyncAt;
    return snapshot;
}

void MemoryStore::scheduleWrite()
{
    {
        std::lock_guard guard(m_lock);
        m_writeArmed = true;
        // Each call moves the due time to writeDelayMs from now, so a burst of changes gives one
        // write writeDelayMs after the last of them; a due time set by writeFailed is replaced
        // too.
        m_writeDueMs = m_clock.monotonicMs() + writeDelayMs;
    }
    m_wake.notify_all();
}

void MemoryStore::runWorker()
{
    // Linux thread names hold at most 15 bytes plus the terminator, so the label is cut to that
    // length.
    pthread_setname_np(pthread_self(), QByteArray(ioQueueLabel).left(15).constData());
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_stopping)
            return;
        if (!m_writeArmed) {
            // Woken by scheduleWrite, writeFailed or the destructor. After any wake, spurious ones
            // included, the loop checks every condition again.
            m_wake.wait(lock);
            continue;
        }
        if (m_clock.monotonicMs() < m_writeDueMs) {
            // Returns when the due time passes or on a wake; a scheduleWrite meanwhile may have
            // moved the due time, and the next pass reads the new value.
            m_clock.waitUntil(lock, m_wake, m_writeDueMs);
            continue;
        }
        // m_lock is released before m_fileLock is taken, keeping the same order as flushNow and
        // reset; taking them the other way round could deadlock with those two.
        lock.unlock();
        {
            std::lock_guard file(m_fileLock);
            std::unique_lock state(m_lock);
            // Flushed, reset, re-armed for later or stopping while the file lock was awaited.
            if (!m_stopping && m_writeArmed && m_clock.monotonicMs() >= m_writeDueMs) {
                m_writeArmed = false;
                // The snapshot is taken and the write disarmed under m_lock, and the file is
                // written after it is released, so apply and observe are not held up by disk I/O.
                // A change during the write arms a new one.
                const MemoryEngine::Snapshot snapshot = snapshotLocked();
                state.unlock();
                QString error;
                bool retry = false;
                if (!writeSnapshot(snapshot, &error, &retry))
                    writeFailed(error, retry);
            }
        }
        lock.lock();
    }
}

bool MemoryStore::writeSnapshot(const MemoryEngine::Snapshot& snapshot, QString* error, bool* retry)
{
    *retry = false;
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // The hook runs before every attempt, a blocked one included.
    if (m_beforeWrite)
        m_beforeWrite();
    if (m_writeBlocked)
        return fail(
            QStringLiteral("the unreadable rule file %1 could not be moved aside; not writing over it")
                .arg(m_storeURL));
    const QByteArray bytes = encodeSnapshot(snapshot);
    // A file over the limit would be set aside at the next start with every rule in it; the
    // file on disk keeps its last state instead.
    if (bytes.size() > maxFileBytes)
        return fail(QStringLiteral("the rules take %1 bytes, more than the %2 a rule file may hold; the file "
                                   "keeps its last state")
                        .arg(bytes.size())
                        .arg(maxFileBytes));
    const QFileInfo info(m_storeURL);
    // The data folder is the user's alone (0700), whatever the umask.
    if (!PrivateFiles::makeFolder(info.absolutePath())) {
        *retry = true;
        return fail(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    }
    // The user's words are theirs alone, whatever the umask (0600), and a link at the path is
    // replaced, never written through.
    QString reason;
    const bool replaced = PrivateFiles::replaceFile(
        m_storeURL,
        [&](QIODevice& file) {
            if (file.write(bytes) == bytes.size())
                return true;
            reason = file.errorString();
            return false;
        },
        &reason);
    if (!replaced) {
        *retry = true;
        return fail(reason);
    }
    // Counts successful writes only.
    ++m_writeCount;
    std::lock_guard guard(m_lock);
    // A success ends any back-off, so the next failure waits the first delay again.
    m_retryDelayMs = retryFirstDelayMs;
    return true;
}

void MemoryStore::loadFromDisk()
{
    QFile file(m_storeURL);
    // No file means an empty memory, and nothing is logged.
    if (!file.exists())
        return;
    QString error;
    try {
        // A named pipe or a device at the path is not read: it is set aside below.
        if (!PrivateFiles::openForReading(file, &error))
            throw MemoryFormatError(error);
        // Judged by its size first, and never read past the limit (the size may be unknown or
        // change meanwhile).
        const auto tooLarge = [](qint64 size) {
            return MemoryFormatError(
                QStringLiteral("The file holds %1 bytes, more than the %2 a rule file may hold")
                    .arg(size)
                    .arg(maxFileBytes));
        };
        if (file.size() > maxFileBytes)
            throw tooLarge(file.size());
        // Reading one byte past the limit catches a file that grew after its size was taken.
        const QByteArray bytes = file.read(maxFileBytes + 1);
        if (bytes.size() > maxFileBytes)
            throw tooLarge(bytes.size());
        // Decoding throws before any state changes, so a bad file leaves the engine as it was
        // constructed rather than partly loaded.
        const MemoryEngine::Snapshot snapshot = decodeSnapshot(bytes);
        std::lock_guard guard(m_lock);
        m_engine.restore(snapshot);
        m_lastSyncAt = snapshot.lastSyncAt;
        return;
    } catch (const MemoryFormatError& e) {
        // Every failure above, an open that failed included, reaches the same handling below.
        error = e.message();
    }
    file.close();
    qCWarning(lcMemoryStore, "[MemoryStore] Failed to load %s: %s", qPrintable(m_storeURL),
              qPrintable(error));
    // Keep the user's file: move it aside so the next write cannot replace it.
    QString reason;
    const QString aside = PrivateFiles::setAside(m_storeURL, &reason);
    if (!aside.isEmpty()) {
        // The file now sits at a new path, so later writes create a fresh file at m_storeURL.
        m_setAsidePath = aside;
        qCWarning(lcMemoryStore, "[MemoryStore] Unreadable rule file set aside as %s", qPrintable(aside));
    } else {
        // The file could not be moved, so every later write is refused and the user's file is
        // never written over.
        m_writeBlocked = true;
        qCWarning(lcMemoryStore, "[MemoryStore] Could not set %s aside (%s); this store will not write it",
                  qPrintable(m_storeURL), qPrintable(reason));
    }
}

QByteArray MemoryStore::encodeSnapshot(const MemoryEngine::Snapshot& snapshot)
{
    QJsonArray rules;
    for (const MemoryRule& rule : snapshot.rules)
        rules.append(rule.toJson());
    QJsonArray pending;
    for (const auto& entry : snapshot.pending) {
        QJsonArray expansions;
        for (const QStringList& expansion : entry.expansions)
            expansions.append(QJsonArray::fromStringList(expansion));
        pending.append(QJsonObject{
            {QStringLiteral("count"), entry.count},
            {QStringLiteral("expansions"), expansions},
            {QStringLiteral("rawA"), entry.rawA},
            {QStringLiteral("rawB"), entry.rawB},
        });
    }
    // QJsonObject keeps its members sorted by name, as the file format wants.
    QJsonObject root{
        {QStringLiteral("pending"), pending},
        {QStringLiteral("rules"), rules},
        {QStringLiteral("version"), snapshot.version},
    };
    // Before the first sync the member is left out, not written as null.
    if (snapshot.lastSyncAt)
        root.insert(QStringLiteral("lastSyncAt"), MemoryDate::format(*snapshot.lastSyncAt));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

MemoryEngine::Snapshot MemoryStore::decodeSnapshot(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A syntax error ends the load with the parser's message.
    if (parseError.error != QJsonParseError::NoError)
        throw MemoryFormatError(parseError.errorString());
    if (!document.isObject())
        throw MemoryFormatError(QStringLiteral("The rule file is not a JSON object"));
    const QJsonObject root = document.object();
    auto requireArray = [](const QJsonObject& object, const QString& key) {
        const auto value = object.value(key);
        if (!value.isArray())
            throw MemoryFormatError(QStringLiteral("Missing or mistyped member \"%1\"").arg(key));
        return value.toArray();
    };

    MemoryEngine::Snapshot snapshot;
    snapshot.version = MemoryJson::requireInteger(root, QStringLiteral("version"));
    for (const QJsonValue& value : requireArray(root, QStringLiteral("rules"))) {
        if (!value.isObject())
            throw MemoryFormatError(QStringLiteral("A rule is not a JSON object"));
        // Each rule goes through MemoryRule::fromJson, so a single bad rule fails the whole file.
        snapshot.rules.append(MemoryRule::fromJson(value.toObject()));
    }
    for (const QJsonValue& value : requireArray(root, QStringLiteral("pending"))) {
        if (!value.isObject())
            throw MemoryFormatError(QStringLiteral("A pending correction is not a JSON object"));
        const QJsonObject object = value.toObject();
        MemoryEngine::PendingSnapshotEntry entry;
        entry.count = MemoryJson::requireInteger(object, QStringLiteral("count"));
        entry.rawA = MemoryJson::requireString(object, QStringLiteral("rawA"));
        entry.rawB = MemoryJson::requireString(object, QStringLiteral("rawB"));
        // Each expansion must be an array of strings; anything else in it fails the file.
        for (const QJsonValue& inner : requireArray(object, QStringLiteral("expansions"))) {
            if (!inner.isArray())
                throw MemoryFormatError(QStringLiteral("An expansion is not a JSON array"));
            QStringList texts;
            for (const QJsonValue& text : inner.toArray()) {
                if (!text.isString())
                    throw MemoryFormatError(QStringLiteral("An expansion holds a value that is not text"));
                texts.append(text.toString());
            }
            entry.expansions.append(texts);
        }
        snapshot.pending.append(entry);
    }
    // An absent or null lastSyncAt leaves it unset; any other value must be a date in format()'s
    // form.
    if (root.contains(QStringLiteral("lastSyncAt")))
        snapshot.lastSyncAt = MemoryJson::optionalDate(root, QStringLiteral("lastSyncAt"));
    return snapshot;
}
