#pragma once

#include <QAbstractButton>

// A switch: a rounded track with a white knob, tinted with the window's highlight while on.
// Checkable; it changes only when clicked (or through setChecked).
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
