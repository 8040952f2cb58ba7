#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// The translucent backdrop of the floating panel and the chat window. Linux desktops give no
// behind-window blur to ordinary programs, so the glass is a translucent neutral surface; it shows
// the desktop through where a compositor blends windows and is simply dark grey where none does.
// The views that use it lay their own tint, border and clip over it; a plain tint (the panel's
// black) can be given to the glass instead, which draws it in the same shape. The glass and its
// tint are drawn once per size and shape; repaints of parts of the view (a moving level bar) copy
// from that drawing.
class FloatingGlassBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit FloatingGlassBackgroundView(qreal cornerRadius, QWidget* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    // Called again whenever the using view changes its shape.
    void setCornerRadius(qreal radius);
    // The colour laid over the glass in its shape; none (transparent) by default.
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_cornerRadius;
    QColor m_tint = Qt::transparent;
    QPixmap m_drawn;
    bool m_drawnValid = false;
};
