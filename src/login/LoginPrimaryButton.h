#pragma once

#include <QAbstractButton>

// The dark full-width button of both login forms. It takes no focus: the keyboard stays with the
// form's digit field.
class LoginPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LoginPrimaryButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
