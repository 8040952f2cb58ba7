#include "chat/ChatMessageList.h"

#include "chat/AssistantMessageRow.h"
#include "chat/ChatScrollBar.h"
#include "chat/ChatStyle.h"
#include "chat/UserMessageRow.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

ChatMessageList::ChatMessageList(Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QScrollArea(parent), m_clipboard(clipboard), m_clock(clock)
{
    ChatStyle::makeTransparent(this);
    setWidgetResizable(true);
    // A click on a button of the conversation leaves the focus in the composer.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new ChatScrollBar(Qt::Vertical, this));
    // Never shown, but its size is asked for on every layout pass of the list as well.
    setHorizontalScrollBar(new ChatScrollBar(Qt::Horizontal, this));
    m_container = new QWidget;
    m_container->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_container);
    m_rows->setContentsMargins(18, 14, 18, 14);
    m_rows->setSpacing(12);
    // The bottom anchor: the list's end, which every change brings into view.
    m_rows->addStretch(1);
    setWidget(m_container);
    // The rows lie on an opaque background of the colour the window shows there (its tint over
    // the glass), so that scrolling moves the pixels already drawn and paints only the strip that
    // comes into view: a streaming reply scrolls on every frame, and over a transparent background
    // each scroll would paint the whole visible list and the window's backdrop behind it again.
    m_container->setAutoFillBackground(true);
    // The rows stand from the top: when the list grows only the new part at its end is painted.
    m_container->setAttribute(Qt::WA_StaticContents);
    // Its own colour, not the base colour (transparent) the scroll area gives its viewport.
    m_container->setBackgroundRole(QPalette::Window);
    QPalette background = m_container->palette();
    background.setColor(QPalette::Window, backgroundColor);
    m_container->setPalette(background);
    // The scroll bar beside the rows lies on the same colour and fills its whole box with it: it
    // changes on every frame of a streaming reply, and over a transparent background each of its
    // repaints would paint the window's tint and glass behind its whole height again.
    QScrollBar* bar = verticalScrollBar();
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,56); border-radius: 2px; "
                       "min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(backgroundColor.name()));
    bar->setPalette(background);
    bar->setAutoFillBackground(true);
    // Whenever the list grows (a new row, a longer reply), show its end: once what changed has
    // been painted where it stands, so that the scroll moves the pixels already drawn and paints
    // only the strip that comes into view (a scroll over parts still to be painted would paint the
    // whole visible list again).
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrollToEnd(); });
}

QList<QWidget*> ChatMessageList::rows() const
{
    QList<QWidget*> out;
    for (const QUuid& id : m_order)
        out.append(m_rowById.value(id));
    return out;
}

QList<int> ChatMessageList::setMessages(const QList<ChatMessage>& messages)
{
    QList<int> unfinished;
    QSet<QUuid> ids;
    for (const auto& m : messages)
        ids.insert(m.id);
    // Rows of messages that are gone.
    for (const QUuid& id : std::as_const(m_order)) {
        if (ids.contains(id))
            continue;
        QWidget* row = m_rowById.take(id);
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // New rows where their messages are; the others stay where they are (a long conversation is
    // not laid out anew for one more message) and are brought up to date when their text changed.
    QList<QUuid> order;
    order.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages.at(i);
        order.append(m.id);
        QWidget* row = m_rowById.value(m.id);
        if (!row) {
            if (m.role == ChatMessage::Role::user)
                row = new UserMessageRow(m.content, m_container);
            else {
                auto* reply = new AssistantMessageRow(m_clipboard, m_clock, m_container);
                // Its code blocks paint the rows' background around their corners themselves.
                reply->setBackdrop(backgroundColor);
                row = reply;
            }
            m_rowById.insert(m.id, row);
            m_rows->insertWidget(int(i), row);
            row->show();
        } else if (QLayoutItem* item = m_rows->itemAt(int(i)); !item || item->widget() != row) {
            m_rows->removeWidget(row);
            m_rows->insertWidget(int(i), row);
        }
        updateRow(row, m);
        if (auto* reply = qobject_cast<AssistantMessageRow*>(row); reply && reply->hasPartsToMake())
            unfinished.append(int(i));
    }
    m_order = order;
    scrollToEnd();
    return unfinished;
}

bool ChatMessageList::updateMessage(const ChatMessage& message)
{
    QWidget* row = m_rowById.value(message.id);
    if (!row)
        return false;
    updateRow(row, message);
    showEndNow();
    auto* reply = qobject_cast<AssistantMessageRow*>(row);
    return reply && reply->hasPartsToMake();
}

void ChatMessageList::updateRow(QWidget* row, const ChatMessage& message)
{
    if (auto* reply = qobject_cast<AssistantMessageRow*>(row))
        reply->setMessage(message.content, message.isStreaming);
    else if (auto* user = qobject_cast<UserMessageRow*>(row))
        user->setText(message.content);
}

void ChatMessageList::showEndNow()
{
    // The grown row's new height reaches the list now rather than over the next turns of the
    // event loop, each of which would paint what changed so far: a part's new size goes up one
    // level (block, row, rows, scroll area) per layout request, and each request handled posts
    // the next one.
    // The bar's longer range and its value at the end paint it once, if at all.
    auto* bar = static_cast<ChatScrollBar*>(verticalScrollBar());
    bar->beginChanges();
    for (int level = 0; level < 5; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (bar->value() != bar->maximum()) {
        // What changed is painted where it stands first, so that the scroll moves the pixels
        // already drawn and paints only the strip that comes into view (a scroll over parts still
        // to be painted would paint the whole visible list again).
        if (isVisible()) {
            QEvent paintNow(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window(), &paintNow);
        }
        bar->setValue(bar->maximum());
    }
    bar->endChanges();
}

void ChatMessageList::scrollToEnd()
{
    // After the layout has caught up with the change; once for all the changes made meanwhile (a
    // grown row and the range it stretched ask for the same scroll).
    if (m_scrollQueued)
        return;
    m_scrollQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_scrollQueued = false;
        QScrollBar* bar = verticalScrollBar();
        if (bar->value() == bar->maximum())
            return;
        if (isVisible()) {
            QEvent paintNow(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window(), &paintNow);
        }
        bar->setValue(bar->maximum());
    });
}
