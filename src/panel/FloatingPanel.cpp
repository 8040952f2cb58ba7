#include "panel/FloatingPanel.h"

#include "platform/ActiveWindow.h"

#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

FloatingPanel::FloatingPanel(const QRect& contentRect, ScreenGeometry& screens, ActiveWindow& windows)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_screens(screens), m_windows(windows), m_resize(new QPropertyAnimation(this, "animatedGeometry", this))
{
    setObjectName(QStringLiteral("FloatingPanel"));
    // Shown in front without taking the focus from the application the user types in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(contentRect);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_resize->setDuration(250);
    m_resize->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_resize, &QPropertyAnimation::finished, this, [this] {
        // The new radius only once the panel has its new size.
        applyRoundedMask(m_resize->endValue().toRect().size());
    });
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::showEvent(QShowEvent* event)
{
    // Before the window is mapped (a hidden window's state is forgotten by the window manager);
    // the tool window type alone keeps it out of only some taskbars.
    m_windows.keepOutOfTaskbar(winId());
    QWidget::showEvent(event);
}

void FloatingPanel::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
}

qreal FloatingPanel::cornerRadius(int height)
{
    return height <= 80 ? 30 : 18;
}

void FloatingPanel::applyRoundedMask(std::optional<QSize> size)
{
    m_cornerRadius = cornerRadius(size ? size->height() : height());
    updateMask();
}

void FloatingPanel::updateMask()
{
    // Without a compositing manager the transparent corners would show as black squares; the
    // window's shape keeps them out.
    const qreal r = qMin(m_cornerRadius, qMin(width(), height()) / 2.0);
    // Every show applies the shape again; an unchanged one costs the X server a request and the
    // panel a repaint for nothing.
    if (size() == m_maskSize && r == m_maskRadius)
        return;
    m_maskSize = size();
    m_maskRadius = r;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), r, r);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    update();
}

void FloatingPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    updateMask();
}

QPoint FloatingPanel::anchoredOrigin(const QRect& v, const QSize& size, FloatingWindowPosition position)
{
    const int w = size.width();
    const int h = size.height();
    const int left = v.x() + kMargin;
    const int right = v.x() + v.width() - w - kMargin;
    const int top = v.y() + kMargin;
    const int bottom = v.y() + v.height() - h - kMargin;
    switch (position) {
    case FloatingWindowPosition::topRight:
        return {right, top};
    case FloatingWindowPosition::bottomRight:
        return {right, bottom};
    case FloatingWindowPosition::topLeft:
        return {left, top};
    case FloatingWindowPosition::bottomLeft:
        return {left, bottom};
    case FloatingWindowPosition::bottomCenter:
        return {v.x() + (v.width() - w) / 2, bottom};
    }
    return {right, bottom};
}

namespace {
std::optional<QRect> fallbackArea(const QList<FloatingPanel::ScreenArea>& screens,
                                  std::optional<int> panelScreen, std::optional<int> primaryScreen)
{
    for (const auto& index : {panelScreen, primaryScreen}) {
        if (index && *index >= 0 && *index < screens.size())
            return screens[*index].available;
    }
    return std::nullopt;
}
} // namespace

std::optional<QRect> FloatingPanel::areaForShow(const QList<ScreenArea>& screens, const QPoint& cursor,
                                                std::optional<int> panelScreen,
                                                std::optional<int> primaryScreen)
{
    for (const auto& s : screens) {
        if (s.frame.contains(cursor))
            return s.available;
    }
    return fallbackArea(screens, panelScreen, primaryScreen);
}

std::optional<QRect> FloatingPanel::areaForResize(const QList<ScreenArea>& screens, const QPoint& panelCentre,
                                                  std::optional<int> panelScreen,
                                                  std::optional<int> primaryScreen)
{
    for (const auto& s : screens) {
        if (s.available.contains(panelCentre))
            return s.available;
    }
    return fallbackArea(screens, panelScreen, primaryScreen);
}

QList<FloatingPanel::ScreenArea> FloatingPanel::currentScreens(std::optional<int>* panelScreen,
                                                               std::optional<int>* primaryScreen) const
{
    const QList<ScreenArea> screens = m_screens.screens();
    // The panel's own screen: the one that holds its centre.
    const QPoint centre = geometry().center();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].frame.contains(centre)) {
            *panelScreen = i;
            break;
        }
    }
    *primaryScreen = m_screens.primaryScreenIndex();
    return screens;
}

void FloatingPanel::position(FloatingWindowPosition position)
{
    std::optional<int> own;
    std::optional<int> primary;
    const auto screens = currentScreens(&own, &primary);
    const auto area = areaForShow(screens, m_screens.cursorPosition(), own, primary);
    if (!area)
        return;
    move(anchoredOrigin(*area, size(), position));
}

void FloatingPanel::animateResize(const QSize& size, FloatingWindowPosition position)
{
    std::optional<int> own;
    std::optional<int> primary;
    const auto screens = currentScreens(&own, &primary);
    const auto area = areaForResize(screens, geometry().center(), own, primary);
    if (!area)
        return;
    m_resize->stop();
    m_resize->setStartValue(geometry());
    m_resize->setEndValue(QRect(anchoredOrigin(*area, size, position), size));
    m_resize->start();
}

void FloatingPanel::setAnimatedGeometry(const QRect& geometry)
{
    // The last step always lands; the ones between only at the frame rate.
    const bool last = geometry == m_resize->endValue().toRect();
    if (!last && m_lastResizeStep.isValid() && m_lastResizeStep.elapsed() < kResizeFrameMs)
        return;
    m_lastResizeStep.start();
    setGeometry(geometry);
}

bool FloatingPanel::isResizing() const
{
    return m_resize->state() == QAbstractAnimation::Running;
}

void FloatingPanel::resizeNow(const QSize& size)
{
    // A resize still running would go on to its own end size (and radius) afterwards.
    m_resize->stop();
    resize(size);
    applyRoundedMask(size);
}

QRect FloatingPanel::resizeTarget() const
{
    return m_resize->endValue().toRect();
}

void FloatingPanel::setKeyable(bool keyable)
{
    if (keyable == m_keyable)
        return;
    m_keyable = keyable;
    // Changing the flag through the native window keeps the panel on screen (a widget's
    // setWindowFlags would hide it).
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowDoesNotAcceptFocus, !keyable);
    else
        setWindowFlag(Qt::WindowDoesNotAcceptFocus, !keyable);
}

void FloatingPanel::becomeKey()
{
    if (!m_keyable || !isVisible())
        return;
    activateWindow();
}
