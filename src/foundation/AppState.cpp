/*
 * Implements the dictation state's transitions as sequences of setter calls. Each setter stores
 * its value and emits its signal only when the value really changes. Because each setter signals
 * at once, observers see a transition field by field, in the order the calls are written.
 * lastError and lastNotice compare through sameText, so an empty message and no message count as
 * different values.
 */
#include "foundation/AppState.h"

#include <algorithm>

namespace {
// QString() == QString("") in Qt, so "none" and "empty text" are compared explicitly.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Equal only when both are none, or both hold the same text. An empty text and none differ, so
    // setting "" over none signals.
    return a.has_value() == b.has_value() && (!a || *a == *b);
}
} // namespace

AppState::AppState(QObject* parent) : QObject(parent) {}

void AppState::beginRecording(const QDateTime& start)
{
    setIsRecording(true);
    setRecordingStartTime(start);
    setLastError(std::nullopt);
    setLastNotice(std::nullopt);
    setPartialTranscription(QString());
}

void AppState::endRecording(Report kind, const QString& text)
{
    // Only one of lastError and lastNotice takes the text; the other keeps what it held.
    if (kind == Report::error)
        setLastError(text);
    else
        setLastNotice(text);
    setIsRecording(false);
    setRecordingStartTime(std::nullopt);
}

void AppState::cancelRecording()
{
    setIsRecording(false);
    setRecordingStartTime(std::nullopt);
    setPartialTranscription(QString());
    setRecordingMode(RecordingMode::transcribe);
}

void AppState::beginProcessing(const QString& stage, double progress)
{
    // The recording fields drop before isProcessing rises, so observers of those signals briefly
    // see neither recording nor processing.
    setIsRecording(false);
    setRecordingStartTime(std::nullopt);
    setIsProcessing(true);
    setPartialTranscription(QString());
    setProcessingStage(stage);
    setProcessingProgress(progress);
}

void AppState::cancelProcessing(const QString& notice)
{
    setIsProcessing(false);
    setProcessingStage(QString());
    setProcessingProgress(0);
    setPartialTranscription(QString());
    setLastError(std::nullopt);
    setLastNotice(notice);
}

void AppState::showPreview(const QString& stage, const QString& text)
{
    setProcessingStage(stage);
    setPartialTranscription(text);
    // Progress reaches 1 before isProcessing goes false, so a view reading progress on that signal
    // sees the full bar.
    setProcessingProgress(1.0);
    setIsProcessing(false);
    setLastError(std::nullopt);
    setLastNotice(std::nullopt);
}

void AppState::finish()
{
    setLastError(std::nullopt);
    setLastNotice(std::nullopt);
    setIsProcessing(false);
    setProcessingStage(QString());
    setProcessingProgress(0);
    setPartialTranscription(QString());
    setRecordingMode(RecordingMode::transcribe);
}

void AppState::fail(Report kind, const QString& text)
{
    // Unlike finish, this keeps partialTranscription and whichever of lastError and lastNotice
    // does not take the text.
    if (kind == Report::error)
        setLastError(text);
    else
        setLastNotice(text);
    setIsProcessing(false);
    setProcessingStage(QString());
    setProcessingProgress(0);
    setRecordingMode(RecordingMode::transcribe);
}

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
    // Clamped before the comparison, so setting 1.5 over a stored 1.0 stores nothing and signals
    // nothing.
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
