#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

class QTimer;

// A dot that keeps fading (and optionally swelling) for as long as it is on screen: the recording
// dot of the panel's live-text row and of the menu-bar window's recording block. It eases in and
// out between its resting and its pulsing look, repainted at kFrameMs: a slow pulse of a small dot
// needs no more.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor color;
        int diameter = 8;
        qreal restingOpacity = 1.0; // while not pulsing
        qreal pulsingOpacity = 0.4;
        qreal restingScale = 1.0;
        qreal pulsingScale = 1.0;
        int halfPeriodMs = 800;
    };
    // The panel's dot: red, 8 pt, fading between 1.0 and 0.4 over 0.8 s.
    static Look panelLook();

    explicit PulsingDot(const Look& look, QWidget* parent = nullptr);

    bool isPulsing() const { return m_isPulsing; }
    QSize sizeHint() const override;

    // 0 = resting look, 1 = pulsing look, msSinceStart into the pulse (ease in-out, forever).
    static qreal phaseAt(qint64 msSinceStart, int halfPeriodMs);

    static constexpr int kFrameMs = 33;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void frame();

    Look m_look;
    bool m_isPulsing = false;
    qreal m_phase = 0; // 0 = resting look, 1 = pulsing look
    QTimer* m_frames;
    QElapsedTimer m_since;
};
