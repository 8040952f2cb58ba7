#pragma once

#include "memory/MemoryEngine.h"
#include "memory/MemoryStoreClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// One user's rules and pending corrections, safe to use from any thread, kept in a rule file.
// Changes are written 200 ms after the last of a burst by the store's own worker
// ("kova.memory.store.io"), whole and atomically. A write that fails (a full disk, a folder that
// may not be written) is tried again after a pause that doubles from retryFirstDelayMs up to
// retryLongestDelayMs, and by every flushNow().
class MemoryStore {
public:
    static constexpr qint64 writeDelayMs = 200;
    static constexpr qint64 retryFirstDelayMs = 1000;
    static constexpr qint64 retryLongestDelayMs = 60 * 1000;
    // The largest rule file read or written. A rule takes about 300 bytes, so this holds some
    // 50,000 rules, far more than corrections ever teach, and reading that much still takes a
    // fraction of a second. A larger file is set aside unread instead of taking the memory and
    // the start-up time that reading and decoding it whole would cost.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr const char* ioQueueLabel = "kova.memory.store.io";

    // Loads the file on the calling thread before returning.
    MemoryStore(const QString& storeURL, int learnThreshold,
                MemoryStoreClock& clock = MemoryStoreClock::system());
    // A write still armed is dropped; flushNow() first to keep it.
    ~MemoryStore();
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    // The store of the rules learned while no user is bound ("memory_unbound.json").
    static std::unique_ptr<MemoryStore> makeDefault(int learnThreshold);
    // "memory_<id>.json" in memoryDir(), the id made into one file-name component ("%" -> %25,
    // "/" -> %2F); "memory_unbound.json" without an id.
    static QString defaultStoreURL(const std::optional<QString>& userId);
    // "memory.json": the single rule file of earlier versions, only ever moved.
    static QString defaultStoreURL();
    // $XDG_DATA_HOME/Kova (created when a file is first written).
    static QString memoryDir();
    static QString encodeFileName(const QString& userId);

    const QString& storeURL() const { return m_storeURL; }
    int learnThreshold() const;

    QString apply(const QString& text) const;
    MemoryEngine::ObserveEvent observe(const QString& our, const QString& userFinal);
    QList<MemoryRule> allRules() const;
    bool forgetRule(const QString& pattern);
    // Forgets everything and deletes the file; lastSyncAt stays.
    void reset();
    // Writes the current state now, on the calling thread, and drops the armed write. A failure
    // is logged and tried again like one of the debounced write.
    void flushNow();

    // Synchronisation support.
    // The service's moment of the last successful pull: the next pull asks for what changed
    // since. Setting it also forgets the rule versions remembered from pushes (below): that pull
    // has brought them back already.
    std::optional<QDateTime> lastSyncAt() const;
    void setLastSyncAt(const QDateTime& date);
    // Rules still carrying a local id, oldest first.
    QList<MemoryRule> unsyncedRules() const;
    struct ConfirmedID {
        QString localPattern;
        QString serverID;
        QDateTime updatedAt;
    };
    // Also remembers each confirmed version (pattern, service id, time): the next pull asks from
    // the last pull's moment, before this push, and brings these versions back.
    void replaceLocalIDs(const QList<ConfirmedID>& confirmed);
    // The service wins: live rules replace local ones of their pattern, tombstones remove them.
    // A version this device pushed itself since the last pull is skipped: it is no news, and
    // taking it would undo what the user did here after the push (a rule undone or learned anew).
    void mergeServerRules(const QList<MemoryRule>& rules);

    // The rule file's form. decodeSnapshot throws MemoryFormatError.
    static QByteArray encodeSnapshot(const MemoryEngine::Snapshot& snapshot);
    static MemoryEngine::Snapshot decodeSnapshot(const QByteArray& bytes);

    // Number of files the worker and flushNow() have written (tests and diagnostics).
    int writeCount() const { return m_writeCount.load(); }
    // Whether a debounced write is armed and has not run yet.
    bool writePending() const;
    // Where an unreadable file was moved at load, empty when none was.
    QString setAsidePath() const { return m_setAsidePath; }
    // Test seam: runs on the writing thread after a write has taken its snapshot and before the
    // file is written. Set it before the store is used.
    void setBeforeWriteHookForTesting(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

private:
    void loadFromDisk();
    void scheduleWrite();
    MemoryEngine::Snapshot snapshotLocked() const;
    // False, with the reason, when the file was not written; `retry` tells whether trying again
    // later may help (not for rules too large for the file or a file that must not be replaced).
    bool writeSnapshot(const MemoryEngine::Snapshot& snapshot, QString* error, bool* retry);
    // Logs a failed write and, when trying again may help, arms the next try after the back-off.
    void writeFailed(const QString& error, bool retry);
    void runWorker();

    const QString m_storeURL;
    MemoryStoreClock& m_clock;

    // Guards the engine, lastSyncAt and the armed write; held for work in memory only.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    MemoryEngine m_engine;
    std::optional<QDateTime> m_lastSyncAt;
    QList<ConfirmedID> m_pushedSinceLastPull;
    bool m_writeArmed = false;
    qint64 m_writeDueMs = 0;
    // The pause before the next try of a failed write.
    qint64 m_retryDelayMs = retryFirstDelayMs;
    bool m_stopping = false;

    // Serialises every write and the deletion of reset(): a snapshot is taken while holding it,
    // so the file never goes back to an older state than one already written.
    std::mutex m_fileLock;
    bool m_writeBlocked = false; // an unreadable file could not be moved aside
    QString m_setAsidePath;
    std::atomic_int m_writeCount{0};
    std::function<void()> m_beforeWrite;

    std::thread m_worker;
};
