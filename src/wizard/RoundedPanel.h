#pragma once

#include <QColor>
#include <QWidget>

// A plain rounded box behind other widgets: a fill and a 1 px outline, with the layout the
// caller gives it. The wizard's key-cap card, practice text area, sample and chat hint sit in one.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(qreal radius, const QColor& fill, const QColor& outline, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_outline;
};
