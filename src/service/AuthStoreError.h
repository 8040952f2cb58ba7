#pragma once

#include "platform/DescribedError.h"

// Raised when the keychain does not keep the session token at sign-in: nobody is signed in then.
class AuthStoreError : public DescribedError {
public:
    // The keyring refused the token (locked, a dismissed prompt), or there is no keyring at all.
    enum class Kind { keychainWriteFailed, noKeyring };
    explicit AuthStoreError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    Kind m_kind;
};
