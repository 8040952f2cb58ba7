/*
 * Builds the chat window's left column: a header with a "+" button, a hairline, and a stacked area
 * that shows either an empty-state panel or a scrolling SessionList. reload() copies the id, title
 * and updatedAt of each stored conversation into list entries, passes the shown conversation's id
 * and the clock's time along with them, and switches to the empty panel when the list has no rows.
 * Every action goes to the controller. "+" and delete reload at once, while selection waits for
 * the controller's idChanged signal, which reloads the list and scrolls the shown row into sight.
 */
#include "chat/ChatSessionsSidebar.h"

#include "chat/ChatButton.h"
#include "chat/ChatCurrentSession.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatStyle.h"
#include "chat/ChatSymbolView.h"
#include "chat/ChatWindowController.h"
#include "foundation/L10n.h"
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
    // The column keeps this width whatever the window's size.
    setFixedWidth(width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(6);
    QFont titleFont = ChatStyle::font(12, QFont::DemiBold);
    titleFont.setCapitalization(QFont::AllUppercase);
    header->addWidget(new PlainTextLabel(loc(QStringLiteral("对话")), titleFont, ChatStyle::white(0.6)));
    header->addStretch(1);
    m_new = new ChatButton(QStringLiteral("plus"), 11, ChatStyle::white(0.85), QString(), QFont(), this);
    m_new->setBackground(ChatStyle::white(0.1), 6);
    m_new->setFrameSize(QSize(22, 22));
    m_new->setToolTip(loc(QStringLiteral("新建对话")));
    connect(m_new, &ChatButton::clicked, this, [this] {
        m_controller.newSession(std::nullopt);
        // Reloaded right away: the list is otherwise refreshed only on idChanged or
        // sessionsLoaded.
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
    empty->addWidget(new PlainTextLabel(loc(QStringLiteral("还没有对话")), ChatStyle::font(11),
                                        ChatStyle::white(0.35), nullptr, Qt::AlignCenter));
    empty->addStretch(1);
    m_content->addWidget(m_empty);

    m_scroll = new QScrollArea;
    ChatStyle::makeTransparent(m_scroll);
    m_scroll->setWidgetResizable(true);
    // A click on a row or its delete button leaves the focus in the composer.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new SessionList(m_scroll);
    connect(m_list, &SessionList::selectRequested, this,
            [this](const QUuid& id) { m_controller.switchSession(id); });
    connect(m_list, &SessionList::deleteRequested, this, [this](const QUuid& id) {
        m_controller.deleteSession(id);
        reload();
    });
    m_content->addWidget(m_scroll);
    stack->addWidget(m_content, 1);

    // The shown conversation changed: the list may have changed with it.
    connect(&m_controller.currentSessionPublisher(), &ChatCurrentSession::idChanged, this,
            &ChatSessionsSidebar::onCurrentSessionChanged);
    // The conversation file came in after the window opened.
    connect(&m_store, &ChatSessionsStore::sessionsLoaded, this, &ChatSessionsSidebar::reload);
    // The list as it is now, with the shown conversation in sight.
    onCurrentSessionChanged();
}

bool ChatSessionsSidebar::showsEmptyState() const
{
    return m_content->currentWidget() == m_empty;
}

void ChatSessionsSidebar::reload()
{
    // allSessions() sorts by updatedAt, newest first, with ties kept in store order; this is the
    // order of the rows.
    const QList<StoredChatSession> all = m_store.allSessions();
    // Only what the rows show: the messages stay with the store.
    QList<SessionList::Entry> entries;
    entries.reserve(all.size());
    for (const auto& session : all)
        entries.append({session.id, session.title, session.updatedAt});
    // The shown id lets the list mark its row, and the clock's time goes along with the entries.
    m_list->setEntries(std::move(entries), m_controller.currentSessionPublisher().id(), m_clock.now());
    // Decided by the list's count after setEntries. The cast gives both arms of the conditional
    // one type.
    m_content->setCurrentWidget(m_list->count() == 0 ? m_empty : static_cast<QWidget*>(m_scroll));
}

void ChatSessionsSidebar::onCurrentSessionChanged()
{
    // Reloaded before reveal(), so the shown conversation's entry is already in the list when
    // reveal() looks for it.
    reload();
    // The conversation shown is in sight, wherever it was chosen from.
    if (const auto shown = m_controller.currentSessionPublisher().id())
        m_list->reveal(*shown);
}

void ChatSessionsSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The sidebar paints its own translucent backdrop over whatever lies behind it.
    p.fillRect(rect(), ChatStyle::white(0.04));
}
