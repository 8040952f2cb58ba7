#pragma once

#include <QRect>
#include <QScrollBar>
#include <optional>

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

    // As the style gives it for the bar's orientation and state, worked out once for each.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* e) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QRect handleRect() const;

    // Between beginChanges() and endChanges(); whether the range or the value changed meanwhile.
    bool m_holding = false;
    bool m_changed = false;
    // Where the handle was drawn last, invalid before the first paint.
    QRect m_paintedHandle;
    // The size the style gave for the state it was asked in; none until then and after the style
    // or the font changed.
    struct SizeKey {
        bool enabled;
        bool underMouse;
        bool focused;
        bool sliderDown;
        bool activeWindow;
        Qt::Orientation orientation;
        Qt::LayoutDirection direction;
        bool operator==(const SizeKey&) const = default;
    };
    struct SizeHint {
        SizeKey key;
        QSize size;
    };
    mutable std::optional<SizeHint> m_sizeHint;
};
