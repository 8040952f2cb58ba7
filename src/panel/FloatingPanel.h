#pragma once

#include "foundation/FloatingWindowPosition.h"
#include "platform/ScreenGeometry.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class ActiveWindow;
class QPropertyAnimation;

// The floating status panel's window: a frameless, always-on-top tool window that is shown without
// activation and, unless made keyable, never takes the keyboard focus. It rounds its corners for
// its height, places itself 20 px inside a corner (or at the bottom centre) of a screen's
// available area, and grows or shrinks with an animation while keeping that anchor. It stays out
// of the taskbar and the pager: it is no window to switch to.
class FloatingPanel : public QWidget {
    Q_OBJECT
    // What the resize animation drives: the geometry, taken at most kResizeFrameMs apart.
    Q_PROPERTY(QRect animatedGeometry READ geometry WRITE setAnimatedGeometry)
public:
    using ScreenArea = ScreenGeometry::Screen;

    static constexpr int kMargin = 20;
    static constexpr QSize kPillSize{240, 60};
    static constexpr QSize kExpandedSize{380, 320};
    // Each step of a resize moves the window, reshapes it and repaints all of it: 30 steps a
    // second are smooth for a quarter-second change of size.
    static constexpr int kResizeFrameMs = 33;

    // `windows` keeps the panel out of the taskbar.
    FloatingPanel(const QRect& contentRect, ScreenGeometry& screens, ActiveWindow& windows);
    ~FloatingPanel() override;

    // Makes content the panel's only child, filling it; the previous content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Rounds the corners for a height (the current one when none is given).
    void applyRoundedMask(std::optional<QSize> size = std::nullopt);
    qreal cornerRadius() const { return m_cornerRadius; }

    // Moves the panel, keeping its size, to the anchor on the screen under the mouse pointer.
    void position(FloatingWindowPosition position);
    // Animates the panel to a new size at the anchor on the screen that holds its centre.
    void animateResize(const QSize& size, FloatingWindowPosition position);
    bool isResizing() const;
    // Stops a running resize and takes the size at once, keeping the origin, with its corner radius.
    void resizeNow(const QSize& size);
    // Where the running (or last) resize ends.
    QRect resizeTarget() const;

    // Keyable: a click into the panel may give it the keyboard focus. Off by default.
    bool isKeyable() const { return m_keyable; }
    void setKeyable(bool keyable);
    // Takes the keyboard focus now (keyable panels only, when the user clicks an editor).
    void becomeKey();

    // Placement, as pure functions of the screen rectangles.
    static qreal cornerRadius(int height);
    static QPoint anchoredOrigin(const QRect& available, const QSize& size, FloatingWindowPosition position);
    // The area to show on: the first screen whose frame holds the cursor, else the panel's own
    // screen, else the primary one; none without screens.
    static std::optional<QRect> areaForShow(const QList<ScreenArea>& screens, const QPoint& cursor,
                                            std::optional<int> panelScreen, std::optional<int> primaryScreen);
    // The area to resize on: the first screen whose available area holds the panel's centre, else
    // the panel's own screen, else the primary one; none without screens.
    static std::optional<QRect> areaForResize(const QList<ScreenArea>& screens, const QPoint& panelCentre,
                                              std::optional<int> panelScreen,
                                              std::optional<int> primaryScreen);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void setAnimatedGeometry(const QRect& geometry);
    void updateMask();
    QList<ScreenArea> currentScreens(std::optional<int>* panelScreen,
                                     std::optional<int>* primaryScreen) const;

    ScreenGeometry& m_screens;
    ActiveWindow& m_windows;
    QPointer<QWidget> m_content;
    qreal m_cornerRadius = 30;
    // The shape the window has now: the same one again is not sent to the X server.
    QSize m_maskSize;
    qreal m_maskRadius = -1;
    bool m_keyable = false;
    QPropertyAnimation* m_resize;
    QElapsedTimer m_lastResizeStep;
};
