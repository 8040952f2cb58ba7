/*
 * Gives the user's text for a failed streamed read: a time-out, or a lost connection for any other
 * code.
 */
#include "service/NetworkTransferError.h"

#include "foundation/L10n.h"

QString NetworkTransferError::description() const
{
    if (m_code == QNetworkReply::TimeoutError)
        return loc(QStringLiteral("The request timed out."));
    return loc(QStringLiteral("The network connection was lost."));
}
