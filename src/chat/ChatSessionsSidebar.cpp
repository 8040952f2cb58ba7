#include "chat/ChatSessionsSidebar.h"

#include "chat/ChatButton.h"
#include "chat/ChatCurrentSession.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatStyle.h"
#include "chat/ChatSymbolView.h"
#include "chat/ChatWindowController.h"
#include "chat/SessionRow.h"
#include "platform/Clock.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

ChatSessionsSidebar::ChatSessionsSidebar(ChatWindowController& controller, ChatSessionsStore& store,
                                         Clock& clock, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_store(store), m_clock(clock)
{
    setFixedWidth(width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(6);
    QFont titleFont = ChatStyle::font(12, QFont::DemiBold);
    titleFont.setCapitalization(QFont::AllUppercase);
    header->addWidget(new PlainTextLabel(QStringLiteral("对话"), titleFont, ChatStyle::white(0.6)));
    header->addStretch(1);
    m_new = new ChatButton(QStringLiteral("plus"), 11, ChatStyle::white(0.85), QString(), QFont(), this);
    m_new->setBackground(ChatStyle::white(0.1), 6);
    m_new->setFrameSize(QSize(22, 22));
    m_new->setToolTip(QStringLiteral("新建对话"));
    connect(m_new, &ChatButton::clicked, this, [this] {
        m_controller.newSession(std::nullopt);
        reload();
    });
    header->addWidget(m_new);
    stack->addLayout(header);

    stack->addWidget(new Hairline(Qt::Horizontal, ChatStyle::white(0.08), this));

    m_content = new QStackedWidget(this);
    m_empty = new QWidget;
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch(1);
    empty->addWidget(
        new ChatSymbolView(QStringLiteral("bubble.left.and.bubble.right"), 18, ChatStyle::white(0.25)), 0,
        Qt::AlignHCenter);
    empty->addWidget(new PlainTextLabel(QStringLiteral("还没有对话"), ChatStyle::font(11),
                                        ChatStyle::white(0.35), nullptr, Qt::AlignCenter));
    empty->addStretch(1);
    m_content->addWidget(m_empty);

    m_scroll = new QScrollArea;
    ChatStyle::makeTransparent(m_scroll);
    m_scroll->setWidgetResizable(true);
    // A click on a row or its delete button leaves the focus in the composer.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsContainer = new QWidget;
    m_rows = new QVBoxLayout(m_rowsContainer);
    m_rows->setContentsMargins(6, 6, 6, 6);
    m_rows->setSpacing(2);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_rowsContainer);
    m_rowsContainer->setAutoFillBackground(false);
    m_content->addWidget(m_scroll);
    stack->addWidget(m_content, 1);

    // The shown conversation changed: the list may have changed with it.
    connect(&m_controller.currentSessionPublisher(), &ChatCurrentSession::idChanged, this,
            &ChatSessionsSidebar::reload);
    // The conversation file came in after the window opened.
    connect(&m_store, &ChatSessionsStore::sessionsLoaded, this, &ChatSessionsSidebar::reload);
    reload();
}

bool ChatSessionsSidebar::showsEmptyState() const
{
    return m_content->currentWidget() == m_empty;
}

void ChatSessionsSidebar::reload()
{
    m_sessions = m_store.allSessions();
    // The rows may be inside their own click: they go once it has returned.
    for (SessionRow* row : std::as_const(m_rowWidgets)) {
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    const auto active = m_controller.currentSessionPublisher().id();
    const QDateTime now = m_clock.now();
    for (const auto& session : std::as_const(m_sessions)) {
        auto* row = new SessionRow(session, active && *active == session.id,
                                   relativeTime(session.updatedAt, now), m_rowsContainer);
        const QUuid id = session.id;
        connect(row, &SessionRow::clicked, this, [this, id] { m_controller.switchSession(id); });
        connect(row, &SessionRow::deleteRequested, this, [this, id] {
            m_controller.deleteSession(id);
            reload();
        });
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_rowWidgets.append(row);
    }
    m_content->setCurrentWidget(m_sessions.isEmpty() ? m_empty : static_cast<QWidget*>(m_scroll));
}

QString ChatSessionsSidebar::relativeTime(const QDateTime& time, const QDateTime& now)
{
    const qint64 elapsed = time.secsTo(now);
    if (elapsed < 60)
        return QStringLiteral("刚刚");
    if (elapsed < 3600)
        return QString::number(elapsed / 60) + QStringLiteral(" 分钟前");
    const QDateTime local = time.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("今天 HH:mm"));
    if (local.date() == today.addDays(-1))
        return QStringLiteral("昨天");
    return local.toString(QStringLiteral("M 月 d 日"));
}

void ChatSessionsSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ChatStyle::white(0.04));
}
