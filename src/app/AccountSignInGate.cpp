/*
 * Admits a recording when the account store is signed in or its keyring has not answered yet, and
 * otherwise opens the login window and refuses.
 */
#include "app/AccountSignInGate.h"

#include "app/LoginWindowController.h"
#include "service/AuthStore.h"

AccountSignInGate::AccountSignInGate(AuthStore& authStore, LoginWindowController& loginWindowController)
    : m_authStore(authStore), m_loginWindowController(loginWindowController)
{}

bool AccountSignInGate::admitsRecording()
{
    if (m_authStore.isSignedIn() || m_authStore.isKeyringPending())
        return true;
    m_loginWindowController.show();
    return false;
}
