/*
 * Implements the account, conversation and sign-in endpoints of KovaAPI on top of its request
 * frame (makeRequest, send, getJSON, postJSON). Each endpoint builds a path and a body, awaits the
 * transfer, then decodes the reply with the strict helpers below, where a missing or mistyped
 * member fails the whole reply. Conversation rows are the exception: decodeStoredSession skips a
 * bad row or message and logs only member names, and decodeChatSessions reads the list through
 * JsonListReader one row at a time. authVerifyCode and refreshMe write the account into the
 * AuthStore. refreshMe compares the stored token before and after its wait, so that a reply for an
 * account that changed meanwhile is dropped.
 */
#include "foundation/Graphemes.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/ClientUpdatePresenter.h"
#include "service/JSONError.h"
#include "service/JsonInteger.h"
#include "service/JsonListReader.h"
#include "service/KovaAPI.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

using namespace std::chrono_literals;

namespace {

// Throws invalidResponse where decodeTopObject throws JSONError::wrongShape for the same case;
// each endpoint uses one or the other.
QJsonObject requireObject(const QJsonDocument& doc)
{
    if (!doc.isObject())
        throw KovaAPIError::invalidResponse();
    return doc.object();
}

// Typed decoding: a missing member or one of the wrong type fails the whole reply.
QString decodeString(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    if (!v.isString())
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return v.toString();
}

// jsonInteger returns no value for a member it does not take as an integer, and this turns that
// case into a wrongShape error naming the key.
qint64 decodeInteger(const QJsonObject& o, const char* key)
{
    const auto value = jsonInteger(o.value(QLatin1String(key)));
    if (!value)
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
    return *value;
}

// Every element is checked before the array is returned, so callers may call toObject() on each
// element without checking it again.
QJsonArray decodeArrayOfObjects(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    if (!v.isArray())
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key)));
    const auto array = v.toArray();
    for (const auto& item : array)
        if (!item.isObject())
            throw JSONError::wrongShape(QStringLiteral("\"%1\" holds a non-object").arg(QLatin1String(key)));
    return array;
}

QJsonObject decodeTopObject(const QByteArray& body)
{
    const auto doc = KovaAPI::parseJSON(body);
    if (!doc.isObject())
        throw JSONError::wrongShape(QStringLiteral("the reply is not an object"));
    return doc.object();
}

// Only the 36-character hyphenated form passes the length check, so braced text (38 characters) is
// refused before QUuid parses it. QUuid::fromString returns the null UUID when it fails, so a null
// result is accepted only when the text spells the nil UUID itself.
std::optional<QUuid> parseUuid(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// Upper case without braces: the form used both in the conversation paths and in the message ids
// sent to the service.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> optionalString(const QJsonValue& v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The account a call started for; a reply that arrives after it was logged out or replaced is
// dropped.
void throwIfAccountChanged(AuthStore& store, const std::optional<QString>& startedWith)
{
    // The two optionals are compared, so a logout (no token) and a new token both differ from the
    // token the call began with. Throwing CancellationError lets the caller treat the reply as
    // stopped, not as failed.
    if (store.readSecret(AuthStore::jwtAccount) != startedWith)
        throw CancellationError();
}

} // namespace

// --- account data ---

QCoro::Task<std::optional<QJsonObject>> KovaAPI::fetchPreferences(CancellationToken token)
{
    // A reply that is not an object throws invalidResponse. A reply whose "prefs" is absent, null
    // or of any other non-object type gives nullopt instead of an error.
    const auto body = co_await getJSON(QStringLiteral("/api/me/preferences"), 10s, true, token);
    const auto object = requireObject(parseJSON(body));
    const auto prefs = object.value(QLatin1String("prefs"));
    if (!prefs.isObject())
        co_return std::nullopt;
    co_return prefs.toObject();
}

QCoro::Task<void> KovaAPI::updatePreferences(QJsonObject prefs, CancellationToken token)
{
    // The whole preferences object is sent as the body, which makeRequest writes as compact JSON.
    co_await send(makeRequest("PUT", QStringLiteral("/api/me/preferences"), 10s, true, prefs), token);
}

QCoro::Task<QList<KovaAPI::DictionaryEntry>> KovaAPI::fetchDictionary(CancellationToken token)
{
    // Unlike fetchPreferences, a single missing or mistyped "id" or "word" fails the whole list
    // with JSONError.
    const auto body = co_await getJSON(QStringLiteral("/api/me/dictionary"), 10s, true, token);
    const auto object = decodeTopObject(body);
    QList<DictionaryEntry> entries;
    for (const auto& item : decodeArrayOfObjects(object, "entries")) {
        const auto entry = item.toObject();
        entries.append({decodeString(entry, "id"), decodeString(entry, "word")});
    }
    co_return entries;
}

QCoro::Task<void> KovaAPI::replaceDictionary(QStringList words, CancellationToken token)
{
    // The words are sent as a JSON array of strings under "words"; an empty list sends an empty
    // array.
    const QJsonObject body{{QStringLiteral("words"), QJsonArray::fromStringList(words)}};
    co_await send(makeRequest("PUT", QStringLiteral("/api/me/dictionary"), 10s, true, body), token);
}

QCoro::Task<KovaAPI::UsagePage> KovaAPI::fetchUsage(std::optional<QString> cursor, int limit,
                                                    CancellationToken token)
{
    // The limit is written as given, without a check. Example: limit 50 and cursor "a&b" give
    // "/api/me/usage?limit=50&cursor=a%26b", because percentEncodeQueryValue encodes "&". An empty
    // cursor is treated as no cursor.
    QString path = QStringLiteral("/api/me/usage?limit=%1").arg(limit);
    if (cursor && !cursor->isEmpty())
        path += QStringLiteral("&cursor=") + QString::fromLatin1(percentEncodeQueryValue(*cursor));
    const auto body = co_await getJSON(path, 60s, true, token);
    const auto object = decodeTopObject(body);
    UsagePage page;
    for (const auto& item : decodeArrayOfObjects(object, "items")) {
        const auto o = item.toObject();
        page.items.append({decodeString(o, "id"), decodeString(o, "kind"), decodeInteger(o, "charsOut"),
                           decodeInteger(o, "audioSec"), decodeString(o, "createdAt")});
    }
    // An absent or null "nextCursor" leaves page.nextCursor empty; any other value that is not a
    // string fails the reply.
    const auto next = object.value(QLatin1String("nextCursor"));
    if (!next.isUndefined() && !next.isNull()) {
        if (!next.isString())
            throw JSONError::wrongShape(QStringLiteral("\"nextCursor\" is not a string"));
        page.nextCursor = next.toString();
    }
    co_return page;
}

QCoro::Task<QString> KovaAPI::issueWebTicket(CancellationToken token)
{
    // Posted with an empty object as its body.
    const auto body =
        co_await postJSON(QStringLiteral("/api/me/web-ticket"), QJsonObject(), 10s, true, token);
    // The ticket is returned as the service sent it, without going through plainText().
    const auto ticket = requireObject(parseJSON(body)).value(QLatin1String("ticket"));
    if (!ticket.isString())
        throw KovaAPIError::invalidResponse();
    co_return ticket.toString();
}

// --- conversations ---

QString KovaAPI::formatChatDate(const QDateTime& date)
{
    // The date is converted to UTC before formatting, so the input's own offset is not kept, and
    // the milliseconds always take three digits.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

std::optional<QDateTime> KovaAPI::parseChatDate(const QString& text)
{
    // The capture groups are: 1 to 3 the date, 4 to 6 the time, 7 the fraction, 8 a literal Z, 9
    // the offset's sign and 10 to 11 its hours and minutes. The year must have exactly four
    // digits.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Only milliseconds are kept: the fraction is cut to three digits and padded on the right, so
    // ".5" gives 500 and ".123456" gives 123.
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // QDate and QTime reject impossible values such as month 13, the 31st of a 30-day month, hour
    // 24 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Without Z, the offset groups must have matched. Example: "+05:30" gives (5*60+30)*60 = 19800
    // seconds, and "-05:30" gives -19800.
    if (m.captured(8).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The offset can carry the moment past a year's end ("9999-12-31T23:59:59-01:00"), where
    // formatChatDate would write a year that this reader refuses: such a date is refused here.
    const QDateTime utc = QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc;
}

std::optional<StoredChatSession> KovaAPI::decodeStoredSession(const QJsonObject& row)
{
    const auto id = parseUuid(row.value(QLatin1String("id")));
    const auto title = row.value(QLatin1String("title"));
    const auto created = row.value(QLatin1String("createdAt"));
    const auto updated = row.value(QLatin1String("updatedAt"));
    const auto messages = row.value(QLatin1String("messages"));
    // messagesOk stays false when "messages" is not an array; toArray() of a non-array is empty,
    // so the loop then does nothing.
    bool messagesOk = messages.isArray();
    for (const auto& m : messages.toArray())
        messagesOk = messagesOk && m.isObject();
    if (!id || !title.isString() || !created.isString() || !updated.isString() || !messagesOk) {
        // Names only: a row holds the user's conversation.
        QStringList wrong;
        for (const auto& [name, ok] : {std::pair{"id", id.has_value()},
                                       {"title", title.isString()},
                                       {"createdAt", created.isString()},
                                       {"updatedAt", updated.isString()},
                                       {"messages", messagesOk}})
            if (!ok)
                wrong << QLatin1String(name);
        qCWarning(lcService, "Chat session row skipped: missing or mistyped %s",
                  qPrintable(wrong.join(u", ")));
        return std::nullopt;
    }
    // Dates are parsed only after every member has the right type, so this warning logs the two
    // date texts and nothing of the conversation.
    const auto createdAt = parseChatDate(created.toString());
    const auto updatedAt = parseChatDate(updated.toString());
    if (!createdAt || !updatedAt) {
        qCWarning(lcService, "Chat session row skipped: unreadable dates %s / %s",
                  qPrintable(created.toString()), qPrintable(updated.toString()));
        return std::nullopt;
    }
    StoredChatSession session{*id, title.toString(), *createdAt, *updatedAt, {}, std::nullopt};
    // A message with a bad id, role, content or date, including one without a createdAt, is
    // dropped on its own and silently; the session is kept with its other messages.
    for (const auto& value : messages.toArray()) {
        const auto m = value.toObject();
        const auto messageId = parseUuid(m.value(QLatin1String("id")));
        const auto role = m.value(QLatin1String("role"));
        const auto content = m.value(QLatin1String("content"));
        const auto date = optionalString(m.value(QLatin1String("createdAt")));
        const auto messageDate = date ? parseChatDate(*date) : std::nullopt;
        if (!messageId || !role.isString() || !content.isString() || !messageDate)
            continue;
        session.messages.append({*messageId, role.toString(), content.toString(), *messageDate});
    }
    // An absent or non-string attachedContext becomes nullopt.
    session.attachedContext = optionalString(row.value(QLatin1String("attachedContext")));
    return session;
}

QList<StoredChatSession> KovaAPI::decodeChatSessions(QIODevice& body,
                                                     const QHash<QUuid, StoredChatSession>& known)
{
    // What parsing the whole body would decide, row by row: a text that is not JSON fails with the
    // parser's error wherever it breaks; then a body that is not an object with an array of
    // objects under "sessions" (the last one, when named twice) is an invalid response.
    JsonListReader reader(body);
    // A body that does not start with an object is still read through takeContainer and finish, so
    // that text which is not JSON fails with the reader's error rather than with invalidResponse.
    if (reader.peek() != '{') {
        reader.takeContainer();
        reader.finish();
        throw KovaAPIError::invalidResponse();
    }
    QList<StoredChatSession> sessions;
    bool found = false;
    bool wrongShape = false;
    reader.enterObject();
    while (const auto name = reader.nextMember()) {
        if (*name != QLatin1String("sessions")) {
            reader.skipValue();
            continue;
        }
        // Resetting the list and wrongShape here is what lets a later, well-formed "sessions"
        // member replace an earlier bad one.
        found = true;
        wrongShape = false;
        sessions.clear();
        if (reader.peek() != '[') {
            reader.skipValue();
            wrongShape = true;
            continue;
        }
        reader.enterArray();
        while (reader.nextElement()) {
            // One element that is not an object spoils the whole array. Later elements are still
            // read, so that syntax errors still surface, but they are no longer decoded.
            if (reader.peek() != '{') {
                reader.skipValue();
                wrongShape = true;
                sessions.clear();
                continue;
            }
            // takeContainer builds a document of this one row only, so the memory in use grows by
            // one row at a time, not by the whole list.
            const QJsonObject row = reader.takeContainer().object();
            if (wrongShape)
                continue;
            auto session = decodeStoredSession(row);
            if (!session)
                continue;
            // The same conversation as one held already: that one is kept, and this copy goes now.
            const auto held = known.constFind(session->id);
            // A held record is reused only when it is equal to the decoded one; a record that
            // differs comes back as decoded.
            sessions.append(held != known.cend() && *held == *session ? *held : std::move(*session));
        }
    }
    // finish() runs before the shape check, so text that is not JSON after the list is reported as
    // a parse error first.
    reader.finish();
    if (!found || wrongShape)
        throw KovaAPIError::invalidResponse();
    return sessions;
}

QCoro::Task<QByteArray> KovaAPI::fetchChatSessionsBody(CancellationToken token)
{
    Request request = makeRequest("GET", QStringLiteral("/api/me/chat/sessions"), 10s, true);
    // Only this request raises the body limit, to m_chatSessionsMaxBodyBytes
    // (chatSessionsMaxBodyBytes unless a test changed it). The body is returned undecoded.
    request.maxBodyBytes = m_chatSessionsMaxBodyBytes;
    co_return co_await send(std::move(request), token);
}

QCoro::Task<void> KovaAPI::upsertChatSession(StoredChatSession session, CancellationToken token)
{
    // Ids and dates are written with uuidText and formatChatDate, the forms that parseUuid and
    // parseChatDate read back.
    QJsonArray messages;
    for (const auto& m : session.messages)
        messages.append(QJsonObject{{QStringLiteral("id"), uuidText(m.id)},
                                    {QStringLiteral("role"), m.role},
                                    {QStringLiteral("content"), m.content},
                                    {QStringLiteral("createdAt"), formatChatDate(m.createdAt)}});
    QJsonObject body{{QStringLiteral("title"), session.title},
                     {QStringLiteral("messages"), messages},
                     {QStringLiteral("createdAt"), formatChatDate(session.createdAt)}};
    // When there is no attachedContext, the member is left out rather than sent as null.
    if (session.attachedContext)
        body.insert(QStringLiteral("attachedContext"), *session.attachedContext);
    co_await send(
        makeRequest("PUT", QStringLiteral("/api/me/chat/sessions/") + uuidText(session.id), 15s, true, body),
        token);
}

QCoro::Task<void> KovaAPI::deleteChatSession(QUuid id, CancellationToken token)
{
    co_await send(makeRequest("DELETE", QStringLiteral("/api/me/chat/sessions/") + uuidText(id), 10s, true),
                  token);
}

// --- sign-in and refresh ---

QString KovaAPI::maskPhone(const QString& phone)
{
    // Counted in user-perceived characters.
    const QStringList graphemes = Graphemes::split(phone);
    // Example: "12345678901" (11 characters) gives "123****8901", while "123456" is returned
    // unchanged.
    if (graphemes.size() < 7)
        return phone;
    return graphemes.mid(0, 3).join(QString()) + QStringLiteral("****") +
           graphemes.mid(graphemes.size() - 4).join(QString());
}

QCoro::Task<AuthStore::CachedUser> KovaAPI::authVerifyCode(QString phone, QString code, QString installId,
                                                           std::optional<QString> deviceName,
                                                           CancellationToken token)
{
    QJsonObject body{{QStringLiteral("phone"), phone},
                     {QStringLiteral("code"), code},
                     {QStringLiteral("installId"), installId}};
    if (deviceName)
        body.insert(QStringLiteral("deviceName"), *deviceName);
    // Sent without a token (authed false), because the sign-in call is what obtains one.
    const auto reply = co_await postJSON(QStringLiteral("/api/auth/sms/verify"), body, 15s, false, token);
    const auto object = requireObject(parseJSON(reply));
    const auto jwt = object.value(QLatin1String("token"));
    const auto user = object.value(QLatin1String("user")).toObject();
    // Only the user's id and phone are required. The other fields of the record start empty, and
    // refreshMe fills them from "/api/me".
    if (!jwt.isString() || !object.value(QLatin1String("user")).isObject() ||
        !user.value(QLatin1String("id")).isString() || !user.value(QLatin1String("phone")).isString())
        throw KovaAPIError::invalidResponse();

    AuthStore::CachedUser record{user.value(QLatin1String("id")).toString(),
                                 maskPhone(user.value(QLatin1String("phone")).toString()),
                                 {},
                                 {},
                                 {},
                                 {},
                                 {}};
    // A sign-in that the keychain did not keep would leave nobody signed in: storeSecret() reports
    // it (AuthStoreError) and nothing more happens.
    const QString session = jwt.toString();
    // The token is stored first. The login-state notice and the account record follow only when
    // storing succeeds, since an AuthStoreError ends this coroutine here.
    co_await m_authStore.storeSecret(session, AuthStore::jwtAccount);
    auto& store = m_authStore;
    store.notifyLoginStateChanged();
    store.setUser(record);
    store.persistUser();
    co_return record;
}

QCoro::Task<AuthStore::CachedUser> KovaAPI::refreshMe(CancellationToken token)
{
    // Read before the request so that throwIfAccountChanged can tell after the wait whether the
    // account is still the same.
    const auto startedWith = m_authStore.readSecret(AuthStore::jwtAccount);
    const auto reply = co_await getJSON(QStringLiteral("/api/me"), 60s, true, token);
    const auto object = requireObject(parseJSON(reply));
    const auto userValue = object.value(QLatin1String("user"));
    const auto user = userValue.toObject();
    // "usage" must be an object, but a missing or non-integer "totalChars" inside it leaves
    // totalChars empty rather than failing the reply.
    if (!userValue.isObject() || !user.value(QLatin1String("id")).isString() ||
        !user.value(QLatin1String("phone")).isString() || !object.value(QLatin1String("usage")).isObject())
        throw KovaAPIError::invalidResponse();

    AuthStore::CachedUser record{user.value(QLatin1String("id")).toString(),
                                 user.value(QLatin1String("phone")).toString(),
                                 {},
                                 {},
                                 {},
                                 {},
                                 QStringList()};
    record.totalChars =
        jsonInteger(object.value(QLatin1String("usage")).toObject().value(QLatin1String("totalChars")));
    // A missing "clientUpdate" gives an empty object, so the three version fields stay nullopt.
    const auto update = object.value(QLatin1String("clientUpdate")).toObject();
    record.latestClientVersion = optionalString(update.value(QLatin1String("latestVersion")));
    record.minClientVersion = optionalString(update.value(QLatin1String("minVersion")));
    record.clientDownloadURL = optionalString(update.value(QLatin1String("downloadUrl")));
    const auto warnings = object.value(QLatin1String("warnings"));
    // The warnings are taken only when every element is a string; otherwise record.warnings keeps
    // the value it was initialised with.
    if (warnings.isArray()) {
        QStringList list;
        bool allText = true;
        for (const auto& w : warnings.toArray()) {
            allText = allText && w.isString();
            list.append(w.toString());
        }
        if (allText)
            record.warnings = list;
    }
    // This notice is added by the client itself: "client_update_available" is appended when
    // latestVersion is newer than clientVersion().
    if (record.latestClientVersion && !record.latestClientVersion->isEmpty() &&
        ClientUpdatePresenter::isOlder(clientVersion(), *record.latestClientVersion))
        record.warnings->append(QStringLiteral("client_update_available"));

    // Checked after all decoding and right before the store is written, so no await lies between
    // the check and setUser.
    throwIfAccountChanged(m_authStore, startedWith);
    auto& store = m_authStore;
    store.setUser(record);
    store.persistUser();
    // The minimum-version check runs only after the new record has been set and persisted.
    co_await m_upgrades.enforceMinVersionIfNeeded();
    co_return record;
}

void KovaAPI::refreshAccountInBackground(CancellationToken token)
{
    // Returns at once; the detached task handles its own failures in refreshAccountLoggingFailure.
    detach(refreshAccountLoggingFailure(std::move(token)), lcService, "Refreshing the account record");
}

QCoro::Task<void> KovaAPI::refreshAccountLoggingFailure(CancellationToken token)
{
    // No whileAlive(): nothing of the client is touched after the wait. A refresh that fails (the
    // service out of reach, among others) is worth a line of information, not a warning; one
    // stopped (its token, the quit, another account meanwhile) is not a failure.
    try {
        co_await refreshMe(std::move(token));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A cancellation, including the CancellationError thrown when the account changed, is
        // dropped without a log line.
        if (!isCancellation(error))
            qCInfo(lcService, "Refreshing the account record failed: %s", qPrintable(describeError(error)));
    }
}
