#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

// The platform's indeterminate progress indicator as the menu-bar window draws it: an arc turning
// once a second on a faint ring, 16 x 16, drawn at 0.7 of that size. It turns only while shown,
// repainted at kFrameMs.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);

    static constexpr int kFrameMs = 33;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* m_frames;
    QElapsedTimer m_since;
    qreal m_angle = 0;
};
