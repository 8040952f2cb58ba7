/*
 * Reads and writes the conversation file one conversation at a time. decode() walks the top-level
 * JSON array with a streaming reader and turns each object into a StoredChatSession through the
 * require helpers, which throw ChatSessionsFileError naming the bad member, while the upload
 * markers beside it are read leniently. encode() builds each conversation as a one-element
 * indented array and cuts its element out, so the bytes match what QJsonDocument would write for
 * the whole array. read() and write() add the file checks: the size limit before reading, and a
 * file replacement that is refused once the encoded size passes the limit.
 */
#include "chat/ChatSessionsFile.h"

#include "chat/ChatSessionsFileError.h"
#include "platform/PrivateFiles.h"
#include "service/JSONError.h"
#include "service/JsonListReader.h"
#include "service/KovaAPI.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString uuidText(const QUuid& id)
{
    // Written for every id. QUuid::fromString reads hex digits of either case, so requireUuid
    // takes it back.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonValue member(const QJsonObject& object, const QString& key)
{
    // A member that is present but holds JSON null passes here; the callers then reject it by its
    // type.
    if (!object.contains(key))
        throw ChatSessionsFileError(QStringLiteral("Missing member \"%1\"").arg(key));
    return object.value(key);
}

QString requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = member(object, key);
    if (!value.isString())
        throw ChatSessionsFileError(QStringLiteral("Member \"%1\" is not text").arg(key));
    return value.toString();
}

QUuid requireUuid(const QJsonObject& object, const QString& key)
{
    const QString text = requireString(object, key);
    const QUuid id = QUuid::fromString(text);
    // fromString also accepts the braced 38-character form, which the length check turns away. A
    // null result means the text could not be parsed, except when the text itself spells the null
    // id.
    if (text.size() != 36 || (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")))
        throw ChatSessionsFileError(QStringLiteral("Member \"%1\" is not a UUID: %2").arg(key, text));
    return id;
}

QDateTime requireDate(const QJsonObject& object, const QString& key)
{
    const QString text = requireString(object, key);
    const auto date = KovaAPI::parseChatDate(text);
    // parseChatDate gives no value for text it cannot read, and that becomes an error here.
    if (!date)
        throw ChatSessionsFileError(QStringLiteral("Invalid date: ") + text);
    return *date;
}

QJsonArray requireArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = member(object, key);
    if (!value.isArray())
        throw ChatSessionsFileError(QStringLiteral("Member \"%1\" is not a list").arg(key));
    return value.toArray();
}

QJsonObject requireObject(const QJsonValue& value, const char* what)
{
    if (!value.isObject())
        throw ChatSessionsFileError(QStringLiteral("A %1 is not a JSON object").arg(QLatin1String(what)));
    return value.toObject();
}

StoredChatSession decodeSession(const QJsonObject& object, ChatSessionsFile::SyncStates* states)
{
    StoredChatSession s;
    s.id = requireUuid(object, QStringLiteral("id"));
    s.title = requireString(object, QStringLiteral("title"));
    s.createdAt = requireDate(object, QStringLiteral("createdAt"));
    s.updatedAt = requireDate(object, QStringLiteral("updatedAt"));
    const QJsonArray messages = requireArray(object, QStringLiteral("messages"));
    s.messages.reserve(messages.size());
    for (const QJsonValue& m : messages) {
        const QJsonObject message = requireObject(m, "message");
        s.messages.append({requireUuid(message, QStringLiteral("id")),
                           requireString(message, QStringLiteral("role")),
                           requireString(message, QStringLiteral("content")),
                           requireDate(message, QStringLiteral("createdAt"))});
    }
    // An absent member and a JSON null both mean no quote; any other non-text value is an error.
    const QJsonValue context = object.value(QStringLiteral("attachedContext"));
    if (context.isString())
        s.attachedContext = context.toString();
    else if (!context.isUndefined() && !context.isNull())
        throw ChatSessionsFileError(QStringLiteral("Member \"attachedContext\" is not text"));
    if (states) {
        // Markers of our own: one that cannot be read only means "not confirmed" or "no draft",
        // which keeps the conversation.
        ChatSessionsFile::SyncState state;
        // A missing or non-text syncedAt reaches parseChatDate as empty text instead of throwing.
        state.syncedAt = KovaAPI::parseChatDate(object.value(QStringLiteral("syncedAt")).toString());
        // A missing or non-boolean draft reads as false.
        state.draft = object.value(QStringLiteral("draft")).toBool(false);
        // Only conversations with some marker get an entry, so a file without markers leaves
        // `states` untouched.
        if (state != ChatSessionsFile::SyncState())
            states->insert(s.id, state);
    }
    return s;
}

// One conversation as an element of the file's array: "[\n    {...}\n]\n", the whole array's
// form of a single element, from which the writer takes "    {...}".
QByteArray encodeSession(const StoredChatSession& s, const ChatSessionsFile::SyncState& state)
{
    QJsonArray messages;
    for (const auto& m : s.messages)
        // QJsonObject keeps its members sorted by name, as the file wants.
        messages.append(QJsonObject{{QStringLiteral("content"), m.content},
                                    {QStringLiteral("createdAt"), KovaAPI::formatChatDate(m.createdAt)},
                                    {QStringLiteral("id"), uuidText(m.id)},
                                    {QStringLiteral("role"), m.role}});
    QJsonObject object{{QStringLiteral("createdAt"), KovaAPI::formatChatDate(s.createdAt)},
                       {QStringLiteral("id"), uuidText(s.id)},
                       {QStringLiteral("messages"), messages},
                       {QStringLiteral("title"), s.title},
                       {QStringLiteral("updatedAt"), KovaAPI::formatChatDate(s.updatedAt)}};
    // These three members are written only when set, matching decode, where an absent member means
    // none.
    if (s.attachedContext)
        object.insert(QStringLiteral("attachedContext"), *s.attachedContext);
    if (state.syncedAt)
        object.insert(QStringLiteral("syncedAt"), KovaAPI::formatChatDate(*state.syncedAt));
    if (state.draft)
        object.insert(QStringLiteral("draft"), true);
    // The indented one-element array starts with "[\n" (2 bytes) and ends with "\n]\n" (3 bytes);
    // encode() and encodedSize() strip exactly these.
    return QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Indented);
}

ChatSessionsFileError tooLarge(qint64 size, qint64 limit)
{
    return ChatSessionsFileError(
        QStringLiteral("The file holds %1 bytes, more than the %2 a conversation file may hold")
            .arg(size)
            .arg(limit));
}

ChatSessionsFileError grewPast(qint64 limit)
{
    return ChatSessionsFileError(
        QStringLiteral("The file grew past the %1 bytes a conversation file may hold while it was read")
            .arg(limit));
}

} // namespace

qint64 ChatSessionsFile::encode(QIODevice& device, const QList<StoredChatSession>& sessions,
                                const SyncStates& states, qint64 limit)
{
    // What QJsonDocument writes for the whole array, "[\n" + the elements joined by ",\n" + "\n]\n",
    // without the whole array ever being a document or bytes in memory.
    qint64 total = 0;
    // Turns false at the first piece past the limit or at the first short write, and stays false.
    // `total` keeps counting, so the caller learns the full size.
    bool writing = true;
    const auto put = [&](const char* data, qint64 size) {
        total += size;
        // For example, with a limit of 100 and 98 bytes written, a 5-byte piece makes the total
        // 103: neither it nor anything after it is written, and 103 (more than the limit) is
        // returned.
        if (writing && total > limit)
            writing = false;
        if (writing && device.write(data, size) != size)
            writing = false;
    };
    put("[\n", 2);
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const StoredChatSession& s = sessions.at(i);
        const QByteArray element = encodeSession(s, states.value(s.id));
        if (i > 0)
            put(",\n", 2);
        // Without the single element's "[\n" before it and "\n]\n" after it.
        put(element.constData() + 2, element.size() - 5);
    }
    // An empty list is written as "[\n" followed by "]\n", with no newline between them.
    if (!sessions.isEmpty())
        put("\n", 1);
    put("]\n", 2);
    return total;
}

// For example, an element encoded as 205 bytes takes 200 in the file, plus 2 for the separator:
// 202.
qint64 ChatSessionsFile::encodedSize(const StoredChatSession& session, const SyncState& state)
{
    // As encode() puts it: the element without "[\n" and "\n]\n", after ",\n".
    return encodeSession(session, state).size() - 5 + 2;
}

QList<StoredChatSession> ChatSessionsFile::decode(QIODevice& device, SyncStates* states, qint64 limit)
{
    // The reader counts the bytes taken against `limit`; passedLimit() tells afterwards whether it
    // went past.
    JsonListReader reader(device, limit);
    QList<StoredChatSession> sessions;
    try {
        // The top-level value is read through before the error is thrown, so a JSON fault inside
        // it surfaces first as JSONError.
        if (reader.peek() != '[') {
            reader.takeContainer();
            reader.finish();
            throw ChatSessionsFileError(QStringLiteral("The conversation file is not a JSON array"));
        }
        reader.enterArray();
        while (reader.nextElement()) {
            // The value is skipped first, so that a syntax fault in it is reported ahead of its
            // wrong type.
            if (reader.peek() != '{') {
                reader.skipValue();
                throw ChatSessionsFileError(QStringLiteral("A conversation is not a JSON object"));
            }
            // Only this one object is ever held as a JSON document, not the whole file.
            sessions.append(decodeSession(reader.takeContainer().object(), states));
        }
        reader.finish();
    } catch (const JSONError& e) {
        // Once the reader has passed the limit, any error is reported as growth during the read,
        // not as the fault it met.
        if (reader.passedLimit())
            throw grewPast(limit);
        throw ChatSessionsFileError(e.detail());
    } catch (const ChatSessionsFileError&) {
        if (reader.passedLimit())
            throw grewPast(limit);
        throw;
    }
    // Grown while it was read.
    if (reader.passedLimit())
        throw grewPast(limit);
    return sessions;
}

QList<StoredChatSession> ChatSessionsFile::read(const QString& path, qint64 limit, SyncStates* states)
{
    QFile file(path);
    // A named pipe or a device at the path is not read: it could hold the queue for ever.
    QString error;
    if (!PrivateFiles::openForReading(file, &error))
        throw ChatSessionsFileError(error);
    // Judged by its size first: a huge file is refused without being read.
    if (file.size() > limit)
        throw tooLarge(file.size(), limit);
    // The size seen above can change before or during the read; decode() still stops at `limit`.
    return decode(file, states, limit);
}

ChatSessionsFile::Written ChatSessionsFile::write(const QString& path,
                                                  const QList<StoredChatSession>& sessions,
                                                  const SyncStates& states, qint64 limit)
{
    Written written;
    QString error;
    const bool replaced = PrivateFiles::replaceFile(
        path,
        [&](QIODevice& file) {
            written.bytes = encode(file, sessions, states, limit);
            // Returning false once the size passes the limit stops replaceFile from putting the
            // cut-off file in place, so the old file stays.
            return written.bytes <= limit;
        },
        &error);
    // Being too large takes precedence over the error text. For example, with a limit of 1000 and
    // 1200 bytes encoded, tooLarge is set and error stays empty.
    if (written.bytes > limit)
        written.tooLarge = true;
    else if (!replaced)
        written.error = error;
    return written;
}
