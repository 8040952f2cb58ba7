#pragma once

#include "foundation/StoredChatSession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <limits>
#include <optional>

class QIODevice;

// The conversation file's form and its reading and writing, for the conversation store's queue.
// The form: a pretty-printed JSON array of the conversations, members sorted, ids upper-case, dates
// in UTC with milliseconds and "Z", and beside each conversation what the store knows of its
// upload ("syncedAt", "draft"), only where it knows something. Both ways go one conversation at a
// time: a file of a hundred megabytes is never held as a document, nor read or encoded whole.
class ChatSessionsFile {
public:
    ChatSessionsFile() = delete;

    static constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

    // What the file keeps about a conversation's upload.
    struct SyncState {
        // The updatedAt of the state the service confirmed last; none while it never confirmed one.
        std::optional<QDateTime> syncedAt;
        // Made empty by the chat window and not used since.
        bool draft = false;
        bool operator==(const SyncState&) const = default;
    };
    using SyncStates = QHash<QUuid, SyncState>;

    // Writes the conversations to `device` in the file's form and returns the bytes they take.
    // Past `limit` bytes nothing more is written (the size is still counted).
    static qint64 encode(QIODevice& device, const QList<StoredChatSession>& sessions,
                         const SyncStates& states = {}, qint64 limit = noLimit);
    // What one conversation takes in a file of several, with the separator before it.
    static qint64 encodedSize(const StoredChatSession& session, const SyncState& state);
    // Reads conversations in the file's form from `device`, at most `limit` bytes of it. Throws
    // ChatSessionsFileError; a marker it cannot read counts as absent.
    static QList<StoredChatSession> decode(QIODevice& device, SyncStates* states = nullptr,
                                           qint64 limit = noLimit);

    // The file at `path` (what a symbolic link there points to), judged by its size first.
    // Throws ChatSessionsFileError.
    static QList<StoredChatSession> read(const QString& path, qint64 limit, SyncStates* states);

    struct Written {
        // What the conversations take in the file's form.
        qint64 bytes = 0;
        // More than the limit: nothing was written.
        bool tooLarge = false;
        // Why the file could not be written.
        std::optional<QString> error;
    };
    // Writes the file at `path` as a new file of the user's alone (0600, in a folder made 0700)
    // that takes the place of the old one once it is whole. A symbolic link at the path is
    // replaced, not followed: what it points to is neither written nor given another mode. An
    // existing file that may not be written is left as it is.
    static Written write(const QString& path, const QList<StoredChatSession>& sessions,
                         const SyncStates& states, qint64 limit);
};
