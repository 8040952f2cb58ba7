#pragma once

#include <QColor>

class QPushButton;

// The black "ink" button of the dashboard and the wizard: white label (the caller sets its font),
// padded 14 × 8 on a rounded fill that is grey while the button is disabled (even while it is
// held down), a lighter black while pressed, black otherwise. The fill changes at once.
class InkButtonStyle {
public:
    InkButtonStyle() = delete;

    static void apply(QPushButton* button);
    static QColor fill(bool enabled, bool pressed);
};
