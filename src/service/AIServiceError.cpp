/*
 * Turns an AIServiceError into the text shown to the user, one message per kind. The HTTP status
 * or the service's own message is filled in where the kind carries one.
 */
#include "service/AIServiceError.h"

#include "foundation/L10n.h"

QString AIServiceError::description() const
{
    switch (m_kind) {
    case Kind::httpError:
        return QStringLiteral("AI API error: HTTP %1").arg(m_status);
    case Kind::apiError:
        return QStringLiteral("AI error: ") + m_message;
    case Kind::noAPIKey:
        return loc(QStringLiteral("Server not configured"));
    case Kind::invalidResponse:
        return loc(QStringLiteral("Invalid response from AI API"));
    case Kind::noContent:
        return loc(QStringLiteral("No content in AI API response"));
    case Kind::networkTimeout:
        return loc(QStringLiteral("AI request timed out"));
    }
    // Reached only when m_kind holds a value outside the enum, and yields an empty string.
    return {};
}
