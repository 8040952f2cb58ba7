#pragma once

#include <QWidget>

class QVariantAnimation;

// The menu-bar window's progress bar: a 4 px rounded track with an accent fill for the fraction
// done, easing to each new fraction while shown.
class ProgressTrack : public QWidget {
    Q_OBJECT
public:
    explicit ProgressTrack(QWidget* parent = nullptr);

    qreal fraction() const { return m_target; }
    void setFraction(qreal fraction);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation* m_animation;
    qreal m_target = 0;
    qreal m_drawn = 0;
};
