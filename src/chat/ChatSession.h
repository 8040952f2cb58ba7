#pragma once

#include "foundation/ChatMessage.h"
#include "foundation/StoredChatSession.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class ChatSessionsStore;
class KovaAPI;

// One conversation as the chat window shows it: its title, its messages, whether a reply is
// streaming, the last error and the quoted selection. send() streams the service's reply into the
// last message piece by piece and saves the conversation through the store. Main thread only.
//
// A conversation belongs to the account the store was bound to when it was made: it saves only
// while the store is bound to that account again, so that nothing of it reaches another user.
class ChatSession : public QObject {
    Q_OBJECT
public:
    static inline const QString defaultTitle = QStringLiteral("新对话");
    // Titles take this many characters of the first message.
    static constexpr int titleLength = 28;
    // Characters of history sent with a request, newest first (the newest is always sent).
    static constexpr int historyBudget = 15000;
    static const QString systemPrompt;
    static const QString selectionPrefix;
    static const QString selectionSuffix;
    // The error shown when a reply grew past the size the client reads (its text so far is kept).
    static QString replyTooLongText();

    // A new, empty conversation; nothing is saved before the first send. Replies stream from `api`.
    ChatSession(ChatSessionsStore& store, KovaAPI& api, QObject* parent = nullptr);
    // A conversation rebuilt from a stored record (fresh message ids; an unknown role becomes the
    // assistant's).
    ChatSession(const StoredChatSession& restoring, ChatSessionsStore& store, KovaAPI& api,
                QObject* parent = nullptr);
    // A reply still streaming is aborted without being ended or saved.
    ~ChatSession() override;

    QUuid id() const { return m_id; }
    QDateTime createdAt() const { return m_createdAt; }
    const QString& title() const { return m_title; }
    const QList<ChatMessage>& messages() const { return m_messages; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    const std::optional<QString>& attachedContext() const { return m_attachedContext; }
    void setAttachedContext(std::optional<QString> context);

    // The account the conversation belongs to (none when made while nobody was bound).
    const std::optional<QString>& ownerUserId() const { return m_ownerUserId; }
    // True while the store is bound to that account.
    bool belongsToBoundAccount() const;

    // Sends the user's text (trimmed) and starts the reply; true when the text was taken. Blank
    // text, a send while a reply streams, and a send while the store holds another account are
    // refused; so is a send while the store is full (its storage notice then shows instead of an
    // earlier error).
    bool send(const QString& text);
    // Ends the running reply now: its text so far is kept and saved, an empty one removed.
    void cancel();

    // The request of one send: the system prompt, the quote when it is not blank, and as much of
    // the history (oldest first) as the budget allows.
    static QJsonArray requestMessages(const QList<ChatMessage>& history,
                                      const std::optional<QString>& attachedContext);

Q_SIGNALS:
    void titleChanged();
    // Messages were added or removed, or a reply stopped streaming.
    void messagesChanged();
    // A piece of reply text was added to the message at that index.
    void messageContentChanged(int index);
    void isBusyChanged(bool busy);
    void errorMessageChanged();
    void attachedContextChanged();

private:
    int indexOf(const QUuid& messageId) const;
    void setBusy(bool busy);
    void autoTitleIfNeeded();
    void persist();
    void appendPiece(const QUuid& replyId, const QString& piece);
    // The reply stops streaming; an empty one is dropped.
    void endReply(const QUuid& replyId);
    void finishAssistantMessage(const QUuid& replyId);
    void failAssistantMessage(const QUuid& replyId, const QString& reason);
    // Streams one reply into its message; `token` ends it when the reply is superseded (cancel())
    // or the conversation goes.
    QCoro::Task<void> streamReply(QJsonArray request, QUuid replyId, CancellationToken token);

    ChatSessionsStore& m_store;
    KovaAPI& m_api;
    QUuid m_id;
    QString m_title = defaultTitle;
    QList<ChatMessage> m_messages;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_attachedContext;
    QDateTime m_createdAt;
    std::optional<QString> m_ownerUserId;
    // The running reply: its message and the token of its task. A cancelled token means the task
    // has been superseded and changes nothing when it resumes.
    std::optional<QUuid> m_replyId;
    std::optional<CancellationToken> m_streamToken;
};
