#include "chat/ChatSession.h"

#include "chat/ChatSessionsStore.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/KovaAPI.h"
#include "service/KovaAPIError.h"
#include "service/ResponseTooLargeError.h"

#include <QJsonObject>

const QString ChatSession::systemPrompt =
    QStringLiteral("你是一个有帮助的 AI 助手。严格遵守以下规则：\n"
                   "1. "
                   "始终使用与用户最近一条消息相同的语言回答。用户用中文，你就用中文；用户用英文，你就用英文"
                   "；中英混合就以用户的主导语言为准。\n"
                   "2. 直接给出答案，不要开场白（\"好的\"、\"当然\"、\"Sure!\" 等）。\n"
                   "3. 代码请求：先给代码，再简短解释。\n"
                   "4. 保持简洁，不要啰嗦。");

const QString ChatSession::selectionPrefix =
    QStringLiteral("用户在其它应用中选中了以下一段内容，作为本次对话的上下文：\n<<<selected\n");

const QString ChatSession::selectionSuffix = QStringLiteral(
    "\n>>>\n如果用户的指令（改写、翻译、总结、拓写、解释等）需要基于这段内容操作，请对该内容处理。"
    "如果用户的问题与这段内容无关，正常回答即可。");

namespace {

// The text the user sees for a reply that failed.
QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KovaAPI::Unauthorized&) {
        return loc(QStringLiteral("登录已过期，请重新登录后再试。"));
    } catch (const KovaAPI::ChatStreamError& e) {
        return e.userMessage;
    } catch (const KovaAPIError& e) {
        return e.description();
    } catch (const ResponseTooLargeError&) {
        // The reply reached the size the client reads: what arrived stays, and the user learns
        // why it ends there.
        return ChatSession::replyTooLongText();
    } catch (...) {
        // A dropped or stalled stream among them.
        return loc(QStringLiteral("网络错误，请稍后重试。"));
    }
}

} // namespace

QString ChatSession::replyTooLongText()
{
    return loc(QStringLiteral("The reply was too long and has been cut off."));
}

ChatSession::ChatSession(ChatSessionsStore& store, KovaAPI& api, QObject* parent)
    : QObject(parent), m_store(store), m_api(api), m_id(QUuid::createUuid()),
      m_createdAt(store.clock().now()), m_ownerUserId(store.currentUserId())
{}

ChatSession::ChatSession(const StoredChatSession& restoring, ChatSessionsStore& store, KovaAPI& api,
                         QObject* parent)
    : QObject(parent), m_store(store), m_api(api), m_id(restoring.id), m_title(restoring.title),
      m_attachedContext(restoring.attachedContext), m_createdAt(restoring.createdAt),
      m_ownerUserId(store.currentUserId())
{
    for (const auto& stored : restoring.messages)
        m_messages.append({QUuid::createUuid(),
                           ChatMessage::roleFromRawValue(stored.role).value_or(ChatMessage::Role::assistant),
                           stored.content, false});
}

ChatSession::~ChatSession()
{
    // Aborts the transfer; the task finds its token cancelled and ends without touching anything.
    if (m_streamToken)
        m_streamToken->cancel();
}

bool ChatSession::belongsToBoundAccount() const
{
    return m_store.currentUserId() == m_ownerUserId;
}

void ChatSession::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void ChatSession::setAttachedContext(std::optional<QString> context)
{
    if (m_attachedContext == context)
        return;
    m_attachedContext = std::move(context);
    Q_EMIT attachedContextChanged();
}

void ChatSession::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged(busy);
}

int ChatSession::indexOf(const QUuid& messageId) const
{
    for (int i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).id == messageId)
            return i;
    return -1;
}

bool ChatSession::send(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_isBusy)
        return false;
    // Signed in as somebody else since this conversation was opened: its history must not go out
    // under that account.
    if (m_store.currentUserId() && !belongsToBoundAccount())
        return false;
    setErrorMessage(std::nullopt);
    // The conversations fill what this computer keeps: a new exchange would reach the service only,
    // and the service's list would outgrow what a computer fetches. The store's notice, no longer
    // behind an earlier error, tells the user to make room first.
    if (m_store.isFull())
        return false;
    m_messages.append({QUuid::createUuid(), ChatMessage::Role::user, trimmed, false});
    autoTitleIfNeeded();
    persist();

    const QList<ChatMessage> history = m_messages;
    const QUuid replyId = QUuid::createUuid();
    m_messages.append({replyId, ChatMessage::Role::assistant, QString(), true});
    Q_EMIT messagesChanged();
    setBusy(true);

    const QJsonArray request = requestMessages(history, m_attachedContext);
    CancellationToken token;
    m_replyId = replyId;
    m_streamToken = token;
    // The reply runs as a task of its own, after this call has returned (not at all when the
    // conversation is gone by then).
    QMetaObject::invokeMethod(
        this,
        [this, request, replyId, token] {
            detach(streamReply(request, replyId, token), lcChat, "Streaming the reply");
        },
        Qt::QueuedConnection);
    return true;
}

QJsonArray ChatSession::requestMessages(const QList<ChatMessage>& history,
                                        const std::optional<QString>& attachedContext)
{
    QJsonArray request;
    request.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                               {QStringLiteral("content"), systemPrompt}});
    if (attachedContext) {
        const QString quote = attachedContext->trimmed();
        if (!quote.isEmpty())
            request.append(
                QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                            {QStringLiteral("content"), selectionPrefix + quote + selectionSuffix}});
    }
    QList<QJsonObject> taken;
    qsizetype budget = historyBudget;
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        const ChatMessage& m = history.at(i);
        const qsizetype length = Graphemes::count(m.content);
        if (length > budget && !taken.isEmpty())
            break;
        taken.prepend(QJsonObject{{QStringLiteral("role"), ChatMessage::rawValue(m.role)},
                                  {QStringLiteral("content"), m.content}});
        budget -= length;
    }
    for (const auto& m : taken)
        request.append(m);
    return request;
}

void ChatSession::cancel()
{
    if (!m_streamToken)
        return;
    // The task is superseded: whatever it still receives changes nothing.
    m_streamToken->cancel();
    if (m_replyId)
        finishAssistantMessage(*m_replyId);
    m_streamToken.reset();
    m_replyId.reset();
    setBusy(false);
}

QCoro::Task<void> ChatSession::streamReply(QJsonArray request, QUuid replyId, CancellationToken token)
{
    // Each piece lands in its reply, found by id, while the task has not been superseded; the
    // destructor cancels the token too, so no piece reaches a conversation that is gone. (A named
    // callback: g++ 12 destroys a temporary of a co_await twice.)
    const std::function<void(const QString&)> onDelta = [this, replyId, token](const QString& piece) {
        if (!token.isCancelled())
            appendPiece(replyId, piece);
    };
    const Settled<void> ending =
        co_await whileAlive(this, settled(m_api.chatStream(request, onDelta, token)));
    const std::exception_ptr failure = ending.failure;
    // Superseded by cancel(), which has ended the reply already, or aborted by the destructor.
    if (token.isCancelled())
        co_return;
    if (!failure) {
        finishAssistantMessage(replyId);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        finishAssistantMessage(replyId);
    } catch (...) {
        failAssistantMessage(replyId, failureText(failure));
    }
}

void ChatSession::appendPiece(const QUuid& replyId, const QString& piece)
{
    const int index = indexOf(replyId);
    if (index < 0)
        return;
    m_messages[index].content += piece;
    Q_EMIT messageContentChanged(index);
}

void ChatSession::endReply(const QUuid& replyId)
{
    const int index = indexOf(replyId);
    if (index >= 0) {
        m_messages[index].isStreaming = false;
        if (m_messages.at(index).content.isEmpty())
            m_messages.removeAt(index);
        Q_EMIT messagesChanged();
    }
}

void ChatSession::finishAssistantMessage(const QUuid& replyId)
{
    endReply(replyId);
    m_streamToken.reset();
    m_replyId.reset();
    setBusy(false);
    persist();
}

void ChatSession::failAssistantMessage(const QUuid& replyId, const QString& reason)
{
    endReply(replyId);
    setErrorMessage(reason);
    m_streamToken.reset();
    m_replyId.reset();
    setBusy(false);
}

void ChatSession::autoTitleIfNeeded()
{
    if (m_title != defaultTitle)
        return;
    for (const auto& m : std::as_const(m_messages)) {
        if (m.role != ChatMessage::Role::user)
            continue;
        const QString text = m.content.trimmed();
        if (text.isEmpty())
            return;
        QString title = Graphemes::prefix(text, titleLength);
        if (title.size() < text.size())
            title += QStringLiteral("…");
        m_title = title;
        Q_EMIT titleChanged();
        return;
    }
}

void ChatSession::persist()
{
    // Never into another account than the one this conversation belongs to.
    if (!belongsToBoundAccount())
        return;
    const QDateTime now = m_store.clock().now();
    StoredChatSession record{m_id, m_title, m_createdAt, now, {}, m_attachedContext};
    for (const auto& m : std::as_const(m_messages))
        record.messages.append({m.id, ChatMessage::rawValue(m.role), m.content, now});
    m_store.upsert(std::move(record));
}
