/*
 * Carries why a recording failed as one of six kinds plus, for setupFailed, the platform's reason,
 * and gives both to callers through the DescribedError texts.
 */
#pragma once

#include "platform/DescribedError.h"

// Why a recording could not be made.
class RecordingError : public DescribedError {
public:
    enum class Kind {
        setupFailed,
        noPermission,
        recordingTooShort,
        recordingFailed,
        microphoneInUse,
        noMicrophone
    };

    explicit RecordingError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
    // Shorthand that pairs a reason with the one kind whose description uses it.
    static RecordingError setupFailed(const QString& reason)
    {
        return RecordingError(Kind::setupFailed, reason);
    }

    Kind kind() const { return m_kind; }
    // The platform's reason carried by setupFailed.
    QString detail() const { return m_detail; }

    QString description() const override;
    QString recoverySuggestion() const override;

private:
    Kind m_kind;
    QString m_detail;
};
