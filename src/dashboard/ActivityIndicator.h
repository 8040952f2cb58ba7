#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The small indeterminate progress indicator of the dashboard's pages: an arc turning once a
// second over a faint ring, only while it is shown.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(int size = 16, QWidget* parent = nullptr);

    bool isAnimating() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_turn;
    qreal m_angle = 0;
};
