#pragma once

#include <QPushButton>

// The wizard's primary button: a white 13 px medium label on a black pill of corner radius 10,
// padded 18 × 10 and at least 34 high; a lighter black while pressed, faint with a dimmed label
// while disabled (also while held down). The whole pill is the button.
class BlackPillButton : public QPushButton {
    Q_OBJECT
public:
    explicit BlackPillButton(const QString& text, QWidget* parent = nullptr);

    static constexpr int minimumHeight = 34;
    static constexpr qreal cornerRadius = 10;
    // The pill's fill for a state.
    static QColor fill(bool enabled, bool pressed);
    static QColor labelColor(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
