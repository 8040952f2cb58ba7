#pragma once

#include <QWidget>

class AuthStore;
class Clock;
class CodeForm;
class KovaAPI;
class LoginModel;
class PhoneForm;
class QLabel;

// Content of the login window, 480 wide: the header, a notice when no keyring can keep a sign-in
// or the keyring could not be opened, and the form of the step on screen (the number, then the code). It owns
// the window's state and requests (LoginModel); the forms show it and hand it the user's actions. Nothing is
// kept when the window closes.
class LoginView : public QWidget {
    Q_OBJECT
public:
    // Signs in through `api`; `authStore` tells whether a keyring is there to keep the sign-in.
    LoginView(Clock& clock, KovaAPI& api, AuthStore& authStore, QWidget* parent = nullptr);
    ~LoginView() override;

    LoginModel& model() const { return *m_model; }

Q_SIGNALS:
    // The user has signed in; the host closes the window.
    void loginDidSucceed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onStepChanged();
    void updateKeyringNotice();

    AuthStore& m_authStore;
    LoginModel* m_model;
    QLabel* m_keyringNotice;
    PhoneForm* m_phoneForm;
    CodeForm* m_codeForm;
};
