#pragma once

#include <QWidget>

// The black tint the floating panel lays over its glass, in the panel's current shape. It takes no
// mouse events: clicks reach the view below.
class FloatingTintLayer : public QWidget {
    Q_OBJECT
public:
    FloatingTintLayer(qreal cornerRadius, QWidget* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_cornerRadius;
};
