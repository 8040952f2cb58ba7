#pragma once

#include "foundation/StoredChatSession.h"
#include "platform/CancellationToken.h"
#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class Timer;

// The signed-in user's chat conversations: a list in memory, one JSON file per user
// ("chat_sessions_<id>.json" in the data folder) and a mirror on the service, updated one
// conversation at a time. Main thread only; files are written on the "kova.chat.store.io" queue
// 200 ms after the last change of a burst, and each conversation is uploaded 0.5 s after its last
// change. The store is not observable: readers fetch the list when they need it.
class ChatSessionsStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds writeDelay{200};
    static constexpr std::chrono::milliseconds pushDebounce{500};
    static inline const QString ioQueueLabel = QStringLiteral("kova.chat.store.io");

    // The store the application installed.
    static ChatSessionsStore& shared();

    // `dataFolder`: where the conversation files live; empty for the program's data folder.
    explicit ChatSessionsStore(Clock& clock, QString dataFolder = {}, QObject* parent = nullptr);
    ~ChatSessionsStore() override;

    // Binds the store to that user (loading the user's file) or to nobody. The write still
    // pending for the previous binding is written first; its pending uploads are dropped.
    void setCurrentUser(std::optional<QString> userId);
    const std::optional<QString>& currentUserId() const { return m_currentUserId; }

    // Stores a conversation (updatedAt becomes now), in place or at the end.
    void upsert(StoredChatSession session);
    // Removes every conversation with that id, also when there is none, and asks the service to
    // delete it.
    void deleteSession(const QUuid& id);
    std::optional<StoredChatSession> session(const QUuid& id) const;
    // The conversation updated last; among equal times the earliest in the list.
    std::optional<StoredChatSession> mostRecentSession() const;
    // Every conversation, latest first; equal times keep the list's order.
    QList<StoredChatSession> allSessions() const;

    // Fetches the bound user's conversations from the service and puts them in place of the
    // list. Conversations changed or deleted here meanwhile (or not yet uploaded) keep their local
    // state. Never throws; does nothing while no user is bound.
    QCoro::Task<void> pullFromServer();

    // Writes the pending write now and waits until every write has reached the disk.
    void flush();

    // The file for a user, the id made into one file-name component ("%" -> %25, "/" -> %2F).
    QString storeURL(const QString& userId) const;
    Clock& clock() const { return m_clock; }

    // The file's form: a pretty-printed JSON array, members sorted, ids upper-case, dates in UTC
    // with milliseconds and "Z". decodeFile throws ChatSessionsFileError.
    static QByteArray encodeFile(const QList<StoredChatSession>& sessions);
    static QList<StoredChatSession> decodeFile(const QByteArray& bytes);

    // Where an unreadable file of the current binding was moved, empty when none was.
    QString setAsidePath() const { return m_setAsidePath; }
    bool writePending() const { return m_pendingWrite != nullptr; }
    int pendingPushCount() const { return int(m_pendingPushes.size()); }

Q_SIGNALS:
    // Before a binding changes, while the previous one still holds (its pending write is not
    // written yet): a last chance to save into the account that is leaving.
    void currentUserWillChange(const std::optional<QString>& newUserId);
    // After a binding changed.
    void currentUserChanged(const std::optional<QString>& userId);

private:
    struct PendingWrite;
    // Changes made while a pull was running.
    struct PullChanges {
        QSet<QUuid> touched;
    };

    void loadFromDisk();
    void scheduleWrite();
    void submitPendingWrite();
    static void writeSnapshot(const QList<StoredChatSession>& snapshot, const QString& path);
    void schedulePush(const QUuid& id, bool isDelete);
    void notePullChange(const QUuid& id);
    void applyPulled(const QList<StoredChatSession>& pulled, const PullChanges& changes);
    static QCoro::Task<void> runPull(QPointer<ChatSessionsStore> self, quint64 binding,
                                     std::shared_ptr<PullChanges> changes);
    static QCoro::Task<void> runPush(QPointer<ChatSessionsStore> self, Clock& clock, QUuid id, bool isDelete,
                                     quint64 binding, CancellationToken token);
    void forgetPush(const QUuid& id, const CancellationToken& token);

    Clock& m_clock;
    QString m_dataFolder;
    std::optional<QString> m_currentUserId;
    std::optional<QString> m_storeURL;
    QList<StoredChatSession> m_sessions;
    SerialQueue m_ioQueue{ioQueueLabel};
    std::unique_ptr<PendingWrite> m_pendingWrite;
    QHash<QUuid, CancellationToken> m_pendingPushes;
    // Conversations whose last upload failed in this binding: a pull keeps their local state.
    QSet<QUuid> m_unsynced;
    // Counts the bindings, so late work of an earlier one can tell.
    quint64 m_binding = 0;
    std::vector<std::shared_ptr<PullChanges>> m_runningPulls;
    // An unreadable file could not be moved aside: nothing is written over it.
    bool m_writeBlocked = false;
    QString m_setAsidePath;
};
