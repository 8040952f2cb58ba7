#pragma once

#include "chat/ChatSessionsFile.h"
#include "foundation/StoredChatSession.h"
#include "platform/CancellationToken.h"
#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class KovaAPI;
class Timer;

// The signed-in user's chat conversations: a list in memory, one JSON file per user
// ("chat_sessions_<id>.json" in the data folder) and a mirror on the service, updated one
// conversation at a time. Main thread only; files are written on the "kova.chat.store.io" queue
// 200 ms after the last change of a burst, and each conversation is uploaded 0.5 s after its last
// change. The store is not observable: readers fetch the list when they need it.
//
// A binding's file is read and decoded on the same queue, so that a large one does not stall the
// window: until it is in, the list holds only what changed meanwhile, nothing is written, and a
// pull that lands waits for it. Then the file's conversations come back beneath those changes
// and sessionsLoaded() tells the readers to fetch the list again. The service's list is decoded
// there too, behind the file: a conversation it holds as the file does is kept once, not twice.
// The window's thread only puts what the queue decoded in place.
//
// The file also keeps, beside each conversation, which of its states the service has confirmed
// ("syncedAt": the updatedAt of the state last uploaded or pulled) and whether the chat window made
// it empty and it was never used ("draft"); readers that do not know these members ignore them.
// A pull replaces only conversations the service has confirmed in their current state: one that
// waits for its upload (changed since, or never confirmed at all, such as a file restored from a
// backup) keeps its local state and is uploaded again. A draft deleted here stays in the file,
// out of the list, until the service has confirmed its deletion; drafts left behind by a quit or
// a logout are deleted, here and on the service, when the account is bound again.
class ChatSessionsStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds writeDelay{200};
    static constexpr std::chrono::milliseconds pushDebounce{500};
    // A write that failed (a full disk, a folder that cannot be made) is tried again after this,
    // doubled after every further failure up to writeRetryMax, and once more at the end.
    static constexpr std::chrono::milliseconds writeRetryFirst{1000};
    static constexpr std::chrono::milliseconds writeRetryMax{60000};
    static inline const QString ioQueueLabel = QStringLiteral("kova.chat.store.io");
    // A larger file is not read (it is set aside, as an unreadable one) and not written: the
    // conversations are then full (isFull()). The service's list may be twice as large
    // (KovaAPI::chatSessionsMaxBodyBytes), so that whatever reached the service while the file
    // filled up comes back to every computer.
    static constexpr qint64 maxFileBytes = 128 * 1024 * 1024;
    // A list from the service that would take more of the file than this keeps only its newest
    // conversations that fit (the rest stay on the service), so that an account larger than a
    // computer keeps still has room here to chat: an eighth of the file stays free for new
    // exchanges.
    static constexpr qint64 pulledRoom(qint64 fileLimit) { return fileLimit - fileLimit / 8; }

    using SyncState = ChatSessionsFile::SyncState;
    using SyncStates = ChatSessionsFile::SyncStates;

    // The store the application installed.
    static ChatSessionsStore& shared();

    // `dataFolder`: where the conversation files live; empty for the program's data folder.
    // `api`: where the conversations are uploaded to and pulled from.
    ChatSessionsStore(Clock& clock, KovaAPI& api, QString dataFolder = {}, QObject* parent = nullptr);
    ~ChatSessionsStore() override;

    // Binds the store to that user (loading the user's file) or to nobody. The write still
    // pending for the previous binding is written first; its pending uploads are dropped.
    void setCurrentUser(std::optional<QString> userId);
    const std::optional<QString>& currentUserId() const { return m_currentUserId; }

    // Stores a conversation (updatedAt becomes now), in place or at the end. `draft`: the chat
    // window made it empty, to be used or dropped.
    void upsert(StoredChatSession session, bool draft = false);
    // Removes every conversation with that id, also when there is none, and asks the service to
    // delete it.
    void deleteSession(const QUuid& id);
    std::optional<StoredChatSession> session(const QUuid& id) const;
    // The conversation updated last; among equal times the earliest in the list.
    std::optional<StoredChatSession> mostRecentSession() const;
    // Every conversation, latest first; equal times keep the list's order.
    QList<StoredChatSession> allSessions() const;

    // Fetches the bound user's conversations from the service and puts them in place of the
    // conversations it has confirmed. Conversations changed or deleted here meanwhile, or waiting
    // for their upload, keep their local state, and those waiting are uploaded again. A failure
    // is logged, never thrown (the task only ends with CancellationError once the store is gone);
    // does nothing while no user is bound.
    QCoro::Task<void> pullFromServer();

    // Writes the pending write now and waits until every write has reached the disk (a file
    // still being read is taken in first).
    void flush();

    // True while the bound user's file is being read.
    bool isLoading() const { return m_load != nullptr; }
    // What the user must be told about where the conversations are kept: the service's list was
    // too large to fetch, the file reached its size limit and is no longer written, or this
    // computer keeps only the newest of the service's conversations. None while all is well.
    const std::optional<QString>& storageNotice() const { return m_storageNotice; }
    // The conversations take more than the file may hold: the file keeps its last state, and no
    // new message is to be sent until conversations are deleted. What is sent anyway (the reply
    // that filled it) reaches the service, whose list a computer still fetches whole.
    bool isFull() const { return m_fileFull; }
    // The largest file read or written; tests set a small one.
    void setFileLimit(qint64 bytes) { m_fileLimit = bytes; }
    qint64 fileLimit() const { return m_fileLimit; }

    // The file for a user, the id made into one file-name component ("%" -> %25, "/" -> %2F).
    QString storeURL(const QString& userId) const;
    Clock& clock() const { return m_clock; }

    // The file's form (ChatSessionsFile) in memory. decodeFile throws ChatSessionsFileError.
    static QByteArray encodeFile(const QList<StoredChatSession>& sessions, const SyncStates& states = {});
    static QList<StoredChatSession> decodeFile(const QByteArray& bytes, SyncStates* states = nullptr);

    SyncState syncState(const QUuid& id) const { return m_sync.value(id); }
    // True for a conversation the service has not confirmed in its current state.
    bool waitsForUpload(const QUuid& id) const;

    // Where an unreadable file of the current binding was moved, empty when none was.
    QString setAsidePath() const { return m_setAsidePath; }
    bool writePending() const { return m_pendingWrite != nullptr; }
    // Writes of the file that failed in a row; 0 once one succeeded.
    int failedWriteCount() const { return m_failedWrites; }
    int pendingPushCount() const { return int(m_pendingPushes.size()); }

Q_SIGNALS:
    // Before a binding changes, while the previous one still holds (its pending write is not
    // written yet): a last chance to save into the account that is leaving.
    void currentUserWillChange(const std::optional<QString>& newUserId);
    // After a binding changed.
    void currentUserChanged(const std::optional<QString>& userId);
    // The bound user's file could not be read and was moved to `path`, once per such move.
    void fileSetAside(const QString& path);
    // The bound user's file has been read: the list holds its conversations now.
    void sessionsLoaded();
    void storageNoticeChanged();

private:
    struct PendingWrite;
    struct Load;
    // The service's list as decoded, and how many of its older conversations were left there.
    struct PulledList {
        QList<StoredChatSession> sessions;
        qsizetype leftOnService = 0;
    };
    // Changes made while a pull was running.
    struct PullChanges {
        QSet<QUuid> touched;
    };

    void loadFromDisk();
    // Takes in what the queue read; `load` by value, since it may be m_load itself, which it resets.
    void finishLoad(std::shared_ptr<Load> load);
    void setAside(const QString& error);
    void updateNotice();
    enum class WriteOutcome { written, tooLarge, failed };
    void writeDone(quint64 binding, WriteOutcome outcome);
    void retryWrite();
    void scheduleWrite();
    void submitPendingWrite();
    // tooLarge when the conversations are larger than `limit`: the file then keeps its last state.
    static WriteOutcome writeSnapshot(const QList<StoredChatSession>& snapshot, const SyncStates& states,
                                      const QString& path, qint64 limit);
    // Decodes the service's list on the queue, behind the file being read, if any.
    QFuture<PulledList> decodePulled(QByteArray body);
    void markSynced(const QUuid& id, const QDateTime& updatedAt);
    void forgetDeletedDraft(const QUuid& id);
    void schedulePush(const QUuid& id, bool isDelete);
    void notePullChange(const QUuid& id);
    void applyPulled(const QList<StoredChatSession>& pulled, const PullChanges& changes);
    // True for this record when the service has not confirmed it in this state.
    bool waitsForUpload(const StoredChatSession& record) const;
    void endPull(const std::shared_ptr<PullChanges>& changes);
    // Uploads (or deletes) one conversation after the debounce; `binding` is the binding it was
    // asked in, whose end drops what the service answers.
    QCoro::Task<void> runPush(QUuid id, bool isDelete, quint64 binding, CancellationToken token);
    void forgetPush(const QUuid& id, const CancellationToken& token);

    Clock& m_clock;
    KovaAPI& m_api;
    QString m_dataFolder;
    std::optional<QString> m_currentUserId;
    std::optional<QString> m_storeURL;
    QList<StoredChatSession> m_sessions;
    SerialQueue m_ioQueue{ioQueueLabel};
    std::unique_ptr<PendingWrite> m_pendingWrite;
    QHash<QUuid, CancellationToken> m_pendingPushes;
    SyncStates m_sync;
    // Deleted drafts whose deletion the service has not confirmed yet: kept in the file only.
    QList<StoredChatSession> m_deletedDrafts;
    // Conversations whose deletion failed to reach the service in this binding: a pull keeps them
    // deleted.
    QSet<QUuid> m_failedDeletes;
    // Counts the bindings, so late work of an earlier one can tell (also on the queue).
    std::atomic<quint64> m_binding = 0;
    std::vector<std::shared_ptr<PullChanges>> m_runningPulls;
    // An unreadable file could not be moved aside: nothing is written over it.
    bool m_writeBlocked = false;
    QString m_setAsidePath;
    qint64 m_fileLimit = maxFileBytes;
    // The reading of the bound user's file, while it runs.
    std::shared_ptr<Load> m_load;
    // Conversations changed or deleted while the file was read: they keep that state.
    QSet<QUuid> m_changedWhileLoading;
    bool m_writeAfterLoad = false;
    // A pull that landed while the file was read, applied once it is in.
    std::optional<QList<StoredChatSession>> m_deferredPull;
    std::shared_ptr<PullChanges> m_deferredPullChanges;
    bool m_fileFull = false;
    // The last write of the bound user's file failed: set on the queue, read once it is idle.
    std::atomic<bool> m_lastWriteFailed = false;
    int m_failedWrites = 0;
    std::unique_ptr<Timer> m_writeRetry;
    bool m_listTooLarge = false;
    // The last list pulled had older conversations than this computer keeps.
    bool m_listTrimmed = false;
    std::optional<QString> m_storageNotice;
};
