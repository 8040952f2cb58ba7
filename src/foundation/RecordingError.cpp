/*
 * Turns each recording failure kind into user-facing text: description() says what went wrong and
 * recoverySuggestion() says what to do next. Texts wrapped in loc() can come back in Chinese or
 * Japanese, and the others are returned exactly as written. Only setupFailed puts its detail
 * field, the platform's reason, into its text.
 */
#include "foundation/RecordingError.h"

#include "foundation/L10n.h"

QString RecordingError::description() const
{
    switch (m_kind) {
    case Kind::setupFailed:
        // Example: detail "device busy" gives "Failed to start recording: device busy". The prefix
        // is not looked up through loc().
        return QStringLiteral("Failed to start recording: ") + m_detail;
    case Kind::noPermission:
        return loc(QStringLiteral("Microphone access required. Please enable in System Settings → Privacy & "
                                  "Security → Microphone."));
    case Kind::recordingTooShort:
        return loc(QStringLiteral("Recording too short. Please speak for longer."));
    case Kind::recordingFailed:
        return QStringLiteral("Recording failed. Please try again.");
    case Kind::microphoneInUse:
        return QStringLiteral("Microphone is in use by another app. Please close other recording apps.");
    case Kind::noMicrophone:
        // Short: the floating panel shows it on one line.
        return loc(QStringLiteral("No microphone found"));
    }
    // Reached only when m_kind holds a value outside the named kinds, and then the text is empty.
    return {};
}

QString RecordingError::recoverySuggestion() const
{
    switch (m_kind) {
    case Kind::setupFailed:
        return QStringLiteral("Try closing other apps that may be using the microphone.");
    case Kind::noPermission:
        return loc(QStringLiteral("Open System Settings and grant microphone access to Talvori."));
    case Kind::recordingTooShort:
        return QStringLiteral("Hold the shortcut key longer while speaking.");
    case Kind::recordingFailed:
        return QStringLiteral("Check that your microphone is connected and working.");
    case Kind::microphoneInUse:
        return QStringLiteral("Close apps like Zoom, Teams, or other recording software.");
    case Kind::noMicrophone:
        return loc(QStringLiteral("Connect a microphone, then try again."));
    }
    return {};
}
