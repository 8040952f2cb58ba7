/*
 * Maps each recognition error kind to the user's text; only emptyRecording and upstreamUnavailable
 * pass through loc().
 */
#include "service/QwenASRError.h"

#include "foundation/L10n.h"

QString QwenASRError::description() const
{
    switch (m_kind) {
    case Kind::httpError:
        return QStringLiteral("Server error: HTTP %1").arg(m_status);
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    case Kind::noContent:
        return QStringLiteral("No transcription result");
    case Kind::emptyRecording:
        return loc(QStringLiteral("No speech detected"));
    case Kind::upstreamUnavailable:
        return loc(QStringLiteral("AI service flaked, retry"));
    }
    // Every enumerator returns above, so this is reached only for a value outside the enum.
    return {};
}
