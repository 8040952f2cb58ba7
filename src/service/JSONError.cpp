/*
 * Builds both kinds of JSONError with a detail for the log; every kind shows the user one
 * localized description.
 */
#include "service/JSONError.h"

#include "foundation/L10n.h"

JSONError JSONError::notJSON(const QJsonParseError& error)
{
    return JSONError(Kind::notJSON, error.errorString());
}

JSONError JSONError::wrongShape(const QString& what)
{
    return JSONError(Kind::wrongShape, what);
}

QString JSONError::description() const
{
    return loc(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}
