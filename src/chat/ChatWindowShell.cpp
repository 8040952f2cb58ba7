#include "chat/ChatWindowShell.h"

#include "chat/ChatSession.h"
#include "chat/ChatSessionsSidebar.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatStyle.h"
#include "chat/ChatWindowController.h"
#include "chat/ChatWindowView.h"
#include "ui/FloatingGlassBackgroundView.h"
#include "ui/Hairline.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The tint and the border over the glass.
class Tint : public QWidget {
public:
    Tint(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        ChatStyle::paintRoundedPanel(p, rect(), m_radius, ChatStyle::black(0.96), ChatStyle::white(0.08),
                                     e->region());
    }

private:
    qreal m_radius;
};
} // namespace

ChatWindowShell::ChatWindowShell(ChatWindowController& controller, ChatSessionsStore& store,
                                 Clipboard& clipboard, Clock& clock, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_store(store), m_clipboard(clipboard), m_clock(clock),
      m_cornerRadius(cornerRadius)
{
    setMinimumSize(minimumShellSize);
    setMaximumSize(maximumShellSize);
    m_glass = new FloatingGlassBackgroundView(cornerRadius, this);
    // The tint and everything on it lie inside the glass rather than beside it: where an opaque
    // part of the window (the conversation's rows) changes, the glass under it is left alone, as
    // a widget skips what its opaque children cover but not what an opaque part of a sibling on
    // top of it covers. The glass takes no clicks of its own; they reach what lies on it.
    m_glass->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_content = new Tint(cornerRadius, m_glass);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    m_sidebar = new ChatSessionsSidebar(controller, store, clock, m_content);
    row->addWidget(m_sidebar);
    row->addWidget(new Hairline(Qt::Vertical, ChatStyle::white(0.08), m_content));
    m_paneArea = new QWidget(m_content);
    auto* paneLayout = new QHBoxLayout(m_paneArea);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_paneArea, 1);

    connect(&m_controller, &ChatWindowController::sessionChanged, this, &ChatWindowShell::showCurrentSession);
    connect(&m_store, &ChatSessionsStore::storageNoticeChanged, this, &ChatWindowShell::showStorageNotice);
    showCurrentSession();
}

ChatWindowView* ChatWindowShell::pane() const
{
    return m_pane;
}

void ChatWindowShell::detach()
{
    m_controller.disconnect(this);
    m_controller.currentSessionPublisher().disconnect(m_sidebar);
    m_store.disconnect(this);
    m_store.disconnect(m_sidebar);
}

void ChatWindowShell::showStorageNotice()
{
    if (m_pane)
        m_pane->setStorageNotice(m_store.storageNotice());
}

void ChatWindowShell::showCurrentSession()
{
    ChatSession* session = m_controller.session();
    if (m_pane && session && m_pane->session() && m_pane->session()->id() == session->id()) {
        // The same conversation, rebuilt: the pane and its own state stay.
        m_pane->setSession(session);
        return;
    }
    if (m_pane) {
        m_paneArea->layout()->removeWidget(m_pane);
        m_pane->hide();
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    if (!session)
        return;
    m_pane = new ChatWindowView(session, m_controller.aiService(), m_clipboard, m_clock, m_paneArea);
    connect(m_pane, &ChatWindowView::closeRequested, &m_controller, &ChatWindowController::close);
    m_paneArea->layout()->addWidget(m_pane);
    showStorageNotice();
    m_pane->show();
}

void ChatWindowShell::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_glass->setGeometry(rect());
    m_content->setGeometry(m_glass->rect());
}
