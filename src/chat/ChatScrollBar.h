#pragma once

#include <QRect>
#include <QScrollBar>

// The conversation's scroll bar. A reply that streams at the list's end changes the bar's range and
// value on every frame while its handle mostly stays where it was drawn (at the bottom, at its
// least length): the changes of range and value made between beginChanges() and endChanges() paint
// the bar again once at most, and only when its handle moved or took another length.
class ChatScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ChatScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    void beginChanges();
    void endChanges();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QRect handleRect() const;

    // Between beginChanges() and endChanges(); whether the range or the value changed meanwhile.
    bool m_holding = false;
    bool m_changed = false;
    // Where the handle was drawn last, invalid before the first paint.
    QRect m_paintedHandle;
};
