#include "app/MenuBarExtra.h"

#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/SystemTrayWatcher.h"
#include "ui/KovaLogoMark.h"
#include "ui/PlainTextLabel.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The popup closes when the user clicks outside it, and a click on the tray icon is such a click:
// a toggle that arrives right after that close must not open it again.
constexpr qint64 kReopenGuardMs = 250;

// A frameless popup that reports when it hides.
class PopupWindow : public QWidget {
    Q_OBJECT
public:
    PopupWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // As large as its view, growing and shrinking with it while open: a block of the view
        // that goes leaves no empty band behind.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

Q_SIGNALS:
    void didHide();

protected:
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        Q_EMIT didHide();
    }
};

} // namespace

MenuBarExtra::MenuBarExtra(AppState& appState, Clock& clock, SystemTrayWatcher* trayWatcher, QObject* parent)
    : QObject(parent), m_appState(appState), m_clock(clock), m_trayWatcher(trayWatcher),
      m_iconRenderer(&MenuBarExtra::defaultIcon)
{
    if (m_trayWatcher) {
        connect(m_trayWatcher, &SystemTrayWatcher::trayAppeared, this, &MenuBarExtra::onTrayAppeared);
        connect(m_trayWatcher, &SystemTrayWatcher::trayDisappeared, this, &MenuBarExtra::onTrayDisappeared);
        connect(m_trayWatcher, &SystemTrayWatcher::panelTextColorChanged, this, &MenuBarExtra::updateIcon);
    }
    connect(&m_appState, &AppState::isRecordingChanged, this, &MenuBarExtra::updateIcon);
    connect(&m_appState, &AppState::isProcessingChanged, this, &MenuBarExtra::updateIcon);
    updateIcon();
}

MenuBarExtra::~MenuBarExtra()
{
    delete m_popup.data();
}

void MenuBarExtra::setIconRenderer(IconRenderer renderer)
{
    m_iconRenderer = renderer ? std::move(renderer) : IconRenderer(&MenuBarExtra::defaultIcon);
    updateIcon();
}

void MenuBarExtra::setContentFactory(ContentFactory factory)
{
    m_contentFactory = std::move(factory);
    delete m_popup.data();
}

bool MenuBarExtra::show()
{
    const bool shown = showInTray();
    m_waitingForTray = !shown;
    return shown;
}

void MenuBarExtra::onTrayAppeared()
{
    if (!m_waitingForTray) {
        // Another panel took over the tray: the icon is drawn again for it.
        updateIcon();
        return;
    }
    if (!showInTray())
        return;
    m_waitingForTray = false;
    qCInfo(lcPanel, "A tray appeared: the icon is shown there");
    Q_EMIT trayIconShown();
}

void MenuBarExtra::onTrayDisappeared()
{
    // Only an icon that is in a tray can be lost; one still waiting for a tray waits on.
    if (m_waitingForTray || !m_tray || m_trayWatcher->isTrayPresent())
        return;
    m_waitingForTray = true;
    if (m_popup)
        m_popup->hide();
    m_tray->hide();
    qCInfo(lcPanel, "The tray went away: the icon waits for the next one");
    Q_EMIT trayIconLost();
}

bool MenuBarExtra::showInTray()
{
    // Qt takes its first look at the desktop's tray kinds for the whole run: it is not asked
    // before the watcher sees a tray.
    if (m_trayWatcher && !m_trayWatcher->isTrayPresent())
        return false;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setToolTip(QStringLiteral("声笺"));
        m_contextMenu = std::make_unique<QMenu>();
        connect(m_contextMenu->addAction(loc(QStringLiteral("Quit Talvori"))), &QAction::triggered, this,
                &MenuBarExtra::quitRequested);
        m_tray->setContextMenu(m_contextMenu.get());
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        togglePopup();
                });
    }
    // Drawn again for the tray it goes into: the renderer may ask that tray for its colours.
    updateIcon();
    m_tray->show();
    return true;
}

void MenuBarExtra::updateIcon()
{
    m_iconStale = true;
    if (m_tray)
        m_tray->setIcon(icon());
}

QIcon MenuBarExtra::icon() const
{
    if (m_iconStale) {
        m_icon = m_iconRenderer(m_appState.isRecording(), m_appState.isProcessing());
        m_iconStale = false;
    }
    return m_icon;
}

bool MenuBarExtra::isPopupVisible() const
{
    return m_popup && m_popup->isVisible();
}

void MenuBarExtra::togglePopup()
{
    if (isPopupVisible()) {
        m_popup->hide();
        return;
    }
    if (m_popupHiddenAtMs >= 0 && m_clock.monotonicMs() - m_popupHiddenAtMs < kReopenGuardMs)
        return;
    openPopup();
}

void MenuBarExtra::openPopup()
{
    if (!m_popup) {
        auto* popup = new PopupWindow;
        connect(popup, &PopupWindow::didHide, this, &MenuBarExtra::onPopupHidden);
        popup->setObjectName(QStringLiteral("menuBarPopup"));
        popup->layout()->addWidget(m_contentFactory ? m_contentFactory() : buildDefaultContent());
        m_popup = popup;
    }
    m_popup->adjustSize();

    // Below (or above) the tray icon when its place is known, else at the pointer; always inside
    // the screen's available area.
    const QRect iconRect = m_tray ? m_tray->geometry() : QRect();
    const QPoint anchor = iconRect.isValid() ? iconRect.bottomLeft() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect frame(anchor, m_popup->size());
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (frame.bottom() > area.bottom())
            frame.moveBottom((iconRect.isValid() ? iconRect.top() : anchor.y()) - 1);
        frame.moveLeft(
            std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(
            std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    m_popup->move(frame.topLeft());
    m_popup->show();
    m_popup->activateWindow();
}

void MenuBarExtra::onPopupHidden()
{
    m_popupHiddenAtMs = m_clock.monotonicMs();
}

QWidget* MenuBarExtra::buildDefaultContent()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(new KovaLogoMark(28));
    auto* title = new PlainTextLabel(QStringLiteral("声笺"));
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto* quit = new QPushButton(loc(QStringLiteral("Quit Talvori")));
    quit->setObjectName(QStringLiteral("quitButton"));
    connect(quit, &QPushButton::clicked, this, &MenuBarExtra::quitRequested);
    layout->addWidget(quit);
    content->setMinimumWidth(200);
    return content;
}

QIcon MenuBarExtra::defaultIcon(bool isRecording, bool isProcessing)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isRecording) {
            // A filled red dot: recording.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xE5, 0x39, 0x35));
            painter.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
        } else {
            // The logo; faded while a clip is being processed.
            if (isProcessing)
                painter.setOpacity(0.45);
            KovaLogoMark::paint(painter, QPointF(0, 0), size);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

#include "MenuBarExtra.moc"
