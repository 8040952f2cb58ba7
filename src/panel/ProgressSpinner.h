#pragma once

#include <QWidget>

class QVariantAnimation;

// The platform's indeterminate progress indicator as the menu-bar window draws it: an arc turning
// once a second on a faint ring, 16 x 16, drawn at 0.7 of that size. It turns only while shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation* m_turn;
    qreal m_angle = 0;
};
