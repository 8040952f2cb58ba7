#pragma once

#include <QWidget>

// The translucent backdrop of the floating panel and the chat window. Linux desktops give no
// behind-window blur to ordinary programs, so the glass is a translucent neutral surface; it shows
// the desktop through where a compositor blends windows and is simply dark grey where none does.
// The views that use it lay their own tint, border and clip over it.
class FloatingGlassBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit FloatingGlassBackgroundView(qreal cornerRadius, QWidget* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    // Called again whenever the using view changes its shape.
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_cornerRadius;
};
