#pragma once

#include <QWidget>

class Clock;
class LoginModel;
class LoginPrimaryButton;
class QLabel;
class SegmentedNumberField;

// The login window's first step: the mobile number in eleven boxes, the error line, the button
// that asks for a code, and the terms note. Typing goes to the model; the button asks it to send.
class PhoneForm : public QWidget {
    Q_OBJECT
public:
    // `clock` times the number field's return of the keyboard.
    PhoneForm(LoginModel& model, Clock& clock, QWidget* parent = nullptr);

private:
    void onModelChanged();

    LoginModel& m_model;
    SegmentedNumberField* m_phoneField;
    QLabel* m_error;
    LoginPrimaryButton* m_sendButton;
};
