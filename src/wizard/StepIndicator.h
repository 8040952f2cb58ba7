#pragma once

#include <QWidget>

// The wizard's row of step dots: one 8 px dot per step, 8 px apart, lit in the brand colour up to
// and including the current step, the border colour after it.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StepIndicator(int count, QWidget* parent = nullptr);

    int current() const { return m_current; }
    void setCurrent(int index);
    bool isLit(int index) const { return index <= m_current; }

    static constexpr int dotSize = 8;
    static constexpr int spacing = 8;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    int m_current = 0;
};
