#pragma once

#include <QList>
#include <QWidget>

class QVariantAnimation;

// A row of small capsules 6 px high and 8 px apart that shows where the user is in a short
// sequence: the current capsule is 22 px wide, the others 8; those up to the current one are lit
// in the brand colour. A change of the current index moves the widths and colours over 0.25 s.
// An index past the end lights all of them and leaves all narrow.
class ProgressCapsules : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCapsules(int count, int current = 0, QWidget* parent = nullptr);

    int count() const { return m_count; }
    int current() const { return m_current; }
    void setCurrent(int index);

    // The drawn state once every move has ended.
    qreal capsuleWidth(int index) const;
    bool isLit(int index) const { return index <= m_current; }

    static constexpr int capsuleHeight = 6;
    static constexpr int spacing = 8;
    static constexpr int narrowWidth = 8;
    static constexpr int wideWidth = 22;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    int m_current;
    int m_previous;
    qreal m_progress = 1.0; // of the move from m_previous to m_current
    QVariantAnimation* m_animation;
};
