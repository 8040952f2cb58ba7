/*
 * Builds the conversation pane and keeps it in step with one ChatSession: bind() connects the
 * session's signals to the refresh methods, each of which redraws one part of the pane from the
 * session's current state. Streamed pieces of a reply are not drawn one by one but gathered as
 * message indexes in m_grownMessages and drawn together when the single-shot frame timer fires.
 * Submitting hands the input to the session, while translating runs as a detached coroutine
 * through AIService that the destructor abandons by cancelling m_lifetime.
 */
#include "chat/ChatWindowView.h"

#include "chat/ChatButton.h"
#include "chat/ChatComposer.h"
#include "chat/ChatEmptyState.h"
#include "chat/ChatErrorBanner.h"
#include "chat/ChatMessageList.h"
#include "chat/ChatQuoteCard.h"
#include "chat/ChatSession.h"
#include "chat/ChatStyle.h"
#include "chat/ChatSymbolView.h"
#include "chat/WindowDragHandle.h"
#include "foundation/L10n.h"
#include "foundation/TextTrim.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/AIService.h"
#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

// bind() runs last because the refresh methods it calls use the list, quote card, banner and
// composer, so all of them must already exist.
ChatWindowView::ChatWindowView(ChatSession* session, AIService& aiService, Clipboard& clipboard, Clock& clock,
                               QWidget* parent)
    : QWidget(parent), m_session(session), m_clipboard(clipboard), m_clock(clock), m_aiService(aiService)
{
    setMinimumSize(minimumPaneSize);
    setMaximumSize(maximumPaneSize);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new WindowDragHandle(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 14, 18, 12);
    headerRow->setSpacing(8);
    headerRow->addWidget(new ChatSymbolView(QStringLiteral("sparkles"), 13, ChatStyle::white(0.7)));
    headerRow->addWidget(
        new PlainTextLabel(loc(title), ChatStyle::font(13, QFont::DemiBold), ChatStyle::white(0.85)));
    headerRow->addStretch(1);
    m_close = new ChatButton(QStringLiteral("xmark.circle.fill"), 14, ChatStyle::white(0.4), QString(),
                             QFont(), header);
    m_close->setToolTip(loc(QStringLiteral("关闭（Esc）")));
    connect(m_close, &ChatButton::clicked, this, &ChatWindowView::closeRequested);
    headerRow->addWidget(m_close);
    stack->addWidget(header);

    m_messageArea = new QStackedWidget(this);
    // The empty state and the list are created without a parent; adding them to the stacked widget
    // reparents them, so the pane's widget tree owns them.
    m_empty = new ChatEmptyState;
    m_list = new ChatMessageList(m_clipboard, m_clock);
    m_messageArea->addWidget(m_empty);
    m_messageArea->addWidget(m_list);
    stack->addWidget(m_messageArea, 1);

    m_quote = new ChatQuoteCard(this);
    // Only refreshQuote shows or hides the card; this lambda just clears the context on the
    // conversation.
    connect(m_quote, &ChatQuoteCard::removeRequested, this, [this] {
        if (m_session)
            m_session->setAttachedContext(std::nullopt);
    });
    stack->addWidget(m_quote);
    m_error = new ChatErrorBanner(this);
    stack->addWidget(m_error);
    m_composer = new ChatComposer(this);
    stack->addWidget(m_composer);

    QLineEdit* input = m_composer->input();
    connect(input, &QLineEdit::textChanged, this, &ChatWindowView::refreshComposer);
    connect(input, &QLineEdit::returnPressed, this, &ChatWindowView::submit);
    connect(m_composer->sendButton(), &ChatButton::clicked, this, &ChatWindowView::submit);
    connect(m_composer->translateButton(), &ChatButton::clicked, this, &ChatWindowView::translateInput);
    // Single-shot, so each frame is started explicitly: by the first piece after a quiet spell, or
    // by a catch-up while some message still lags behind.
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameInterval);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &ChatWindowView::showGrownMessages);
    bind();
}

ChatWindowView::~ChatWindowView()
{
    // The cancelled token lets runTranslation see isCancelled() and return without touching
    // widgets that are being destroyed.
    m_lifetime.cancel();
}

ChatSession* ChatWindowView::session() const
{
    return m_session;
}

void ChatWindowView::setSession(ChatSession* session)
{
    // Setting the same conversation again returns early, so its signals are never connected to
    // this pane twice.
    if (m_session == session)
        return;
    if (m_session)
        m_session->disconnect(this);
    // Pending indexes belong to the previous object's messages, so they are dropped before the new
    // one is bound.
    m_frame.stop();
    m_grownMessages.clear();
    m_session = session;
    bind();
}

void ChatWindowView::bind()
{
    if (m_session) {
        ChatSession* s = m_session;
        connect(s, &ChatSession::messagesChanged, this, &ChatWindowView::refreshMessages);
        // Pieces that arrive within one frame are shown together.
        connect(s, &ChatSession::messageContentChanged, this, [this](int index) {
            if (index < 0)
                return;
            // A set, so an index repeated within a frame is drawn once: pieces for message 3 at 0,
            // 20 and 40 ms are all drawn by the single timeout at 50 ms.
            m_grownMessages.insert(index);
            if (!m_frame.isActive())
                m_frame.start(frameInterval);
        });
        connect(s, &ChatSession::attachedContextChanged, this, &ChatWindowView::refreshQuote);
        connect(s, &ChatSession::errorMessageChanged, this, &ChatWindowView::refreshError);
        connect(s, &ChatSession::isBusyChanged, this, [this](bool busy) {
            refreshComposer();
            // A reply ended: the input gets the focus back.
            if (!busy)
                focusInputLater();
        });
    }
    refreshMessages();
    refreshQuote();
    refreshError();
    refreshComposer();
}

void ChatWindowView::showGrownMessages()
{
    // The set is taken and emptied first, so afterwards it holds only the indexes that
    // updateMessage reported as still not fully shown.
    const QSet<int> grown = std::exchange(m_grownMessages, {});
    if (!m_session)
        return;
    // The size check skips indexes beyond a message list that has shrunk since the piece arrived.
    for (const int index : grown)
        if (index < m_session->messages().size() && m_list->updateMessage(m_session->messages().at(index)))
            m_grownMessages.insert(index);
    // What a frame could not show follows at the next one, also when no piece comes meanwhile.
    if (!m_grownMessages.isEmpty())
        m_frame.start(catchUpInterval);
}

void ChatWindowView::refreshMessages()
{
    // Every message is brought up to date here, the grown ones included.
    m_frame.stop();
    m_grownMessages.clear();
    const bool empty = !m_session || m_session->messages().isEmpty();
    if (m_session) {
        // What a streamed reply could not show in this frame follows at the next ones.
        for (const int index : m_list->setMessages(m_session->messages()))
            m_grownMessages.insert(index);
        if (!m_grownMessages.isEmpty())
            m_frame.start(catchUpInterval);
    }
    // The cast gives both branches of the conditional one common pointer type.
    m_messageArea->setCurrentWidget(empty ? static_cast<QWidget*>(m_empty) : m_list);
}

void ChatWindowView::refreshQuote()
{
    const auto context = m_session ? m_session->attachedContext() : std::nullopt;
    // A quote that is present but empty hides the card, just as a missing quote does.
    const bool shown = context && !context->isEmpty();
    if (shown)
        m_quote->setQuote(*context);
    m_quote->setVisible(shown);
}

void ChatWindowView::setStorageNotice(const std::optional<QString>& notice)
{
    if (m_storageNotice == notice)
        return;
    m_storageNotice = notice;
    refreshError();
}

void ChatWindowView::refreshError()
{
    // The conversation's own error wins; the storage notice shows again once that error is
    // cleared.
    auto message = m_session ? m_session->errorMessage() : std::nullopt;
    if (!message)
        message = m_storageNotice;
    // Also an empty text shows the banner.
    if (message)
        m_error->setText(*message);
    m_error->setVisible(message.has_value());
}

bool ChatWindowView::canSend() const
{
    // Only spaces and tabs are trimmed here, so text made only of spaces gives false, and so does
    // any text while a reply is running.
    return m_session && !m_session->isBusy() &&
           !TextTrim::spacesAndTabs(m_composer->input()->text()).isEmpty();
}

bool ChatWindowView::canTranslate() const
{
    return canSend() && !m_isTranslating;
}

void ChatWindowView::refreshComposer()
{
    const bool busy = m_session && m_session->isBusy();
    // While a reply runs the field is disabled, and the isBusyChanged handler gives the focus back
    // once it ends.
    m_composer->input()->setEnabled(!busy);
    m_composer->setCanSend(canSend());
    m_composer->setCanTranslate(canTranslate());
    m_composer->setTranslating(m_isTranslating);
}

void ChatWindowView::setTranslating(bool translating)
{
    m_isTranslating = translating;
    refreshComposer();
}

void ChatWindowView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_composer->input()->setFocus();
    m_list->scrollToEnd();
}

void ChatWindowView::focusInputLater()
{
    QLineEdit* input = m_composer->input();
    // Queued, so the focus is set only after the current signal's handlers have run; with `input`
    // as the context object, the call is dropped if the field is deleted first.
    QMetaObject::invokeMethod(
        input, [input] { input->setFocus(); }, Qt::QueuedConnection);
}

void ChatWindowView::submit()
{
    QLineEdit* input = m_composer->input();
    const QString text = input->text();
    // Text the conversation refused (a full store, whose notice says how to make room, or another
    // account signed in) stays in the field to be sent later; blank text has nothing to keep.
    if ((m_session && m_session->send(text)) || text.trimmed().isEmpty())
        input->clear();
    focusInputLater();
}

QString ChatWindowView::translationTarget(const QString& text)
{
    // Compared as UCS-4 code points, so characters outside the basic plane are not split into
    // surrogates; a single ideograph anywhere gives "en", while Latin text or digits alone give
    // "zh".
    for (const uint c : text.toUcs4())
        if (c >= 0x4E00 && c <= 0x9FFF)
            return QStringLiteral("en");
    return QStringLiteral("zh");
}

void ChatWindowView::translateInput()
{
    const QString text = m_composer->input()->text().trimmed();
    // A second click while a translation runs is ignored, so only one result can ever write into
    // the input.
    if (text.isEmpty() || m_isTranslating)
        return;
    setTranslating(true);
    // The button switches to its translating state before the work starts; detach runs the
    // coroutine without awaiting it and logs under lcChat.
    detach(runTranslation(m_session, m_aiService, text, translationTarget(text)), lcChat,
           "Translating the input");
}

QCoro::Task<void> ChatWindowView::runTranslation(QPointer<ChatSession> session, AIService& service,
                                                 QString text, QString target)
{
    // The result carries either a translated value or a failure; the session is a QPointer so that
    // it reads as null if the conversation is deleted meanwhile.
    const Settled<QString> result =
        co_await whileAlive(this, settled(service.translate(text, target, m_lifetime)));
    // The pane is being deleted (its destructor cancels the token): nothing to change.
    if (isCancellation(result.failure) || m_lifetime.isCancelled())
        co_return;
    if (result.value) {
        // A blank translation leaves the input as the user typed it.
        const QString translated = result.value->trimmed();
        if (!translated.isEmpty())
            m_composer->input()->setText(translated);
    } else if (session) { // unless the conversation went while the service answered
        session->setErrorMessage(loc(QStringLiteral("翻译失败：")) + describeError(result.failure));
    }
    // Reached after both success and failure, but never after cancellation, when the pane is
    // already going away.
    setTranslating(false);
}
