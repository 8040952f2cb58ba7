#pragma once

#include "wizard/KeyVisual.h"

#include <QWidget>

class QVariantAnimation;

// The key step of a flow row: one key cap, or two joined by "+", that gently swells and brightens
// and settles again (0.9 s each way) for as long as it is on screen. A cap is the label in a
// monospaced 14 px semibold font on a white rounded box of at least 40 × 36 plus 10 px each side,
// with a brand outline and a soft brand shadow.
class PulsingKeyCap : public QWidget {
    Q_OBJECT
public:
    explicit PulsingKeyCap(const KeyVisual& visual, QWidget* parent = nullptr);

    const KeyVisual& visual() const { return m_visual; }
    bool isPulsing() const;
    // The size of one cap for a label.
    static QSizeF capSize(const QString& label);
    static constexpr qreal pulseScale = 1.06;
    static constexpr qreal restingOpacity = 0.88;
    static constexpr int halfPeriodMs = 900;
    // The transparent room left and right of the caps at rest (for the swell and the shadow), so
    // a row can keep its gaps between what is drawn.
    int sideInset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSizeF contentSize() const;

    KeyVisual m_visual;
    qreal m_pulse = 0; // 0 at rest, 1 swollen
    QVariantAnimation* m_animation;
};
