#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

// The product logo drawn in code at any size: a violet rounded square with a light rim along its
// top edge and seven white bars. The widget occupies exactly size × size; its two soft shadows
// are drawn outside that frame (by a graphics effect), as the logo is meant to float slightly.
class KovaLogoMark : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal size READ logoSize CONSTANT)
public:
    // Edge length of the square, in device-independent pixels; every caller chooses its own.
    explicit KovaLogoMark(qreal size, QWidget* parent = nullptr);

    qreal logoSize() const { return m_size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    struct Shadow {
        QColor color;
        qreal radius; // blur radius, not scaled with the logo
        QPointF offset;
    };

    // Geometry in the logo's own coordinates (origin at its top-left corner). The logo is laid
    // out on a 56 × 56 design square scaled by size / 56.
    static qreal cornerRadius(qreal size);
    static qreal rimBandHeight(qreal size);
    static QList<QRectF> barRects(qreal size);
    // The two shadows, back one last.
    static QList<Shadow> shadows();
    // Room the shadows take around the frame.
    static QMarginsF shadowMargins();

    // Draws the logo without its shadows, its frame's top-left corner at topLeft.
    static void paint(QPainter& painter, const QPointF& topLeft, qreal size);
    // The logo alone (size × size, e.g. for a window or tray icon), or with its shadows, the frame
    // then inset by shadowMargins(). The image carries devicePixelRatio.
    static QImage render(qreal size, qreal devicePixelRatio = 1.0, bool withShadows = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};
