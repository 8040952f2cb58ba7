#pragma once

#include <QColor>
#include <QProxyStyle>
#include <optional>

// The panel's progress bar look: a 4 pt track with a square-ended accent fill that grows from the
// leading edge in proportion to the fraction completed.
class FloatingProgressStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit FloatingProgressStyle(const QColor& trackColor);

    QColor trackColor() const { return m_trackColor; }

    // The width of the fill in a bar of the given width; a missing fraction counts as 0.
    static qreal fillWidth(qreal availableWidth, std::optional<double> fraction);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

    static constexpr int kBarHeight = 4;

private:
    QColor m_trackColor;
};
