#pragma once

#include <QWidget>

class Clock;
class LoginLinkButton;
class LoginModel;
class LoginPrimaryButton;
class QLabel;
class SegmentedNumberField;

// The login window's second step: the code in six boxes (the sixth digit submits it), the error
// line, the login button, and the links back to the number and to a new code. Every action goes
// to the model.
class CodeForm : public QWidget {
    Q_OBJECT
public:
    // `clock` times the code field's return of the keyboard.
    CodeForm(LoginModel& model, Clock& clock, QWidget* parent = nullptr);

private:
    void onModelChanged();

    LoginModel& m_model;
    SegmentedNumberField* m_codeField;
    QLabel* m_error;
    LoginPrimaryButton* m_loginButton;
    LoginLinkButton* m_backLink;
    LoginLinkButton* m_resendLink;
};
