/*
 * Gives one fixed, localised text, whatever the limit was.
 */
#include "service/ResponseTooLargeError.h"

#include "foundation/L10n.h"

QString ResponseTooLargeError::description() const
{
    return loc(QStringLiteral("The server's reply is too large."));
}
