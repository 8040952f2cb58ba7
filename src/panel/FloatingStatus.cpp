#include "panel/FloatingStatus.h"

#include "foundation/L10n.h"

QString FloatingStatus::statusTitle() const
{
    if (isRecording) {
        switch (recordingMode) {
        case RecordingMode::transcribe:
            return loc(QStringLiteral("Recording"));
        case RecordingMode::translate:
            return loc(QStringLiteral("Recording (Translate)"));
        case RecordingMode::aiRewrite:
            return loc(QStringLiteral("Recording (AI)"));
        }
    }
    if (isProcessing)
        return processingStage.isEmpty() ? loc(QStringLiteral("Thinking...")) : processingStage;
    if (lastError)
        return loc(QStringLiteral("Error"));
    if (lastNotice)
        return loc(QStringLiteral("Notice"));
    return loc(QStringLiteral("Ready"));
}

QString FloatingStatus::statusSubtitle() const
{
    if (isRecording)
        return QString();
    if (isProcessing)
        return percentText(processingProgress);
    if (lastError || lastNotice)
        return loc(QStringLiteral("Tap to see details"));
    return transcribeShortcut;
}

QString FloatingStatus::pillTitle() const
{
    if (idleWithMessage() && lastError)
        return *lastError;
    if (idleWithMessage() && lastNotice)
        return *lastNotice;
    return statusTitle();
}

QString FloatingStatus::pillSubtitle() const
{
    if (idleWithMessage() && (lastError || lastNotice))
        return QString();
    return statusSubtitle();
}

bool FloatingStatus::showStreamingText() const
{
    return isRecording && !partialTranscription.isEmpty();
}

FloatingStatus::Indicator FloatingStatus::indicator() const
{
    if (isRecording)
        return Indicator::recordingWaveform;
    if (isProcessing)
        return Indicator::processingWaveform;
    if (lastError)
        return Indicator::error;
    if (lastNotice)
        return Indicator::notice;
    return Indicator::idle;
}

FloatingStatus::Body FloatingStatus::body() const
{
    if (isRecording)
        return Body::recording;
    if (isProcessing)
        return Body::processing;
    if (!partialTranscription.isEmpty() || lastError || lastNotice)
        return Body::result;
    return Body::idle;
}

FloatingStatus::ResultBody FloatingStatus::resultBody() const
{
    if (lastError)
        return ResultBody::error;
    if (lastNotice)
        return ResultBody::notice;
    return ResultBody::editor;
}

bool FloatingStatus::showActionButtons() const
{
    if (isRecording)
        return true;
    if (partialTranscription.isEmpty())
        return false;
    if (isProcessing)
        return false;
    return previewBeforeInsert;
}

FloatingStatus::Footer FloatingStatus::footer() const
{
    if (!showActionButtons())
        return Footer::none;
    return isRecording ? Footer::cancel : Footer::applyDiscard;
}

QString FloatingStatus::percentText(double progress)
{
    // Truncation toward zero, as the percentage never rounds up to a step not yet reached.
    return QString::number(static_cast<long long>(progress * 100)) + QLatin1Char('%');
}

bool FloatingStatus::showsNoAudioWarning(double recordingDuration, float maxLevelDuringRecording)
{
    return recordingDuration >= 2.0 && maxLevelDuringRecording < 0.05f;
}
