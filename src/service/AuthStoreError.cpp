/*
 * Gives the user a next step for each keyring failure: start a keyring when there is none, and
 * otherwise unlock it.
 */
#include "service/AuthStoreError.h"

#include "foundation/L10n.h"

QString AuthStoreError::description() const
{
    if (m_kind == Kind::noKeyring)
        return loc(QStringLiteral("No keyring is available to keep the sign-in. Start the desktop's keyring "
                                  "(Secret Service), then sign in again."));
    return loc(
        QStringLiteral("The sign-in could not be saved in the keyring. Unlock the keyring and try again."));
}
