#pragma once

#include "app/SignInGate.h"

class AuthStore;
class LoginWindowController;

// The sign-in gate over the account store: a recording starts for a stored token, and also while
// the keyring has not answered yet (it may be prompting; the upload waits for the token, and the
// start-up opens the sign-in when there is none). Otherwise the login window opens.
class AccountSignInGate final : public SignInGate {
public:
    AccountSignInGate(AuthStore& authStore, LoginWindowController& loginWindowController);

    bool admitsRecording() override;

private:
    AuthStore& m_authStore;
    LoginWindowController& m_loginWindowController;
};
