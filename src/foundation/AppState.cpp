#include "foundation/AppState.h"

#include <algorithm>

namespace {
// QString() == QString("") in Qt, so "none" and "empty text" are compared explicitly.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}
} // namespace

AppState::AppState(QObject* parent) : QObject(parent) {}

void AppState::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    Q_EMIT isRecordingChanged(value);
}

void AppState::setIsProcessing(bool value)
{
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    Q_EMIT isProcessingChanged(value);
}

void AppState::setProcessingStage(const QString& value)
{
    if (m_processingStage == value)
        return;
    m_processingStage = value;
    Q_EMIT processingStageChanged(value);
}

void AppState::setProcessingProgress(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (m_processingProgress == value)
        return;
    m_processingProgress = value;
    Q_EMIT processingProgressChanged(value);
}

void AppState::setPartialTranscription(const QString& value)
{
    if (m_partialTranscription == value)
        return;
    m_partialTranscription = value;
    Q_EMIT partialTranscriptionChanged(value);
}

void AppState::setLastError(const std::optional<QString>& value)
{
    if (sameText(m_lastError, value))
        return;
    m_lastError = value;
    Q_EMIT lastErrorChanged(value);
}

void AppState::setLastNotice(const std::optional<QString>& value)
{
    if (sameText(m_lastNotice, value))
        return;
    m_lastNotice = value;
    Q_EMIT lastNoticeChanged(value);
}

void AppState::setRecordingStartTime(const std::optional<QDateTime>& value)
{
    if (m_recordingStartTime == value)
        return;
    m_recordingStartTime = value;
    Q_EMIT recordingStartTimeChanged(value);
}

void AppState::setRecordingMode(RecordingMode value)
{
    if (m_recordingMode == value)
        return;
    m_recordingMode = value;
    Q_EMIT recordingModeChanged(value);
}

void AppState::setHasAccessibilityNow(bool value)
{
    if (m_hasAccessibilityNow == value)
        return;
    m_hasAccessibilityNow = value;
    Q_EMIT hasAccessibilityNowChanged(value);
}
