#pragma once

#include <QPushButton>

// The wizard's primary button: a white 13 px medium label on a black pill of corner radius 10,
// padded 18 × 10 and at least 34 high; a lighter black while pressed, faint with a dimmed label
// while disabled (also while held down). The whole pill is the button.
class BlackPillButton : public QPushButton {
    Q_OBJECT
public:
    // Small: the pill of a row inside a card, as high as the row's two lines of text, so the row
    // keeps its height whether it shows the pill or a symbol.
    enum class Size { regular, small };
    explicit BlackPillButton(const QString& text, QWidget* parent = nullptr, Size size = Size::regular);

    static constexpr int minimumHeight = 34;
    static constexpr int smallMinimumHeight = 24;
    static constexpr qreal cornerRadius = 10;
    // The pill's fill for a state.
    static QColor fill(bool enabled, bool pressed);
    static QColor labelColor(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    Size m_size;
};
