#pragma once

#include <QWidget>

// The home page's headline: "按下说话，" in the primary text colour followed by "AI 帮你写完。"
// filled with a violet-to-magenta-to-amber gradient from its leading to its trailing edge. It
// wraps when it must and is never cut off.
class HeadlineHero : public QWidget {
    Q_OBJECT
public:
    explicit HeadlineHero(QWidget* parent = nullptr);

    // The two runs, looked up.
    QString firstRun() const { return m_first; }
    QString secondRun() const { return m_second; }
    QString text() const { return m_first + m_second; }
    static QList<QColor> gradientStops();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_first;
    QString m_second;
};
