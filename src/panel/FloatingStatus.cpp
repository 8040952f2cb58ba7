#include "panel/FloatingStatus.h"

#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutConfig.h"

bool FloatingStatus::idleWithMessage() const
{
    return !m_state.isRecording() && !m_state.isProcessing();
}

QString FloatingStatus::statusTitle() const
{
    if (m_state.isRecording()) {
        switch (m_state.recordingMode()) {
        case RecordingMode::transcribe:
            return loc(QStringLiteral("Recording"));
        case RecordingMode::translate:
            return loc(QStringLiteral("Recording (Translate)"));
        case RecordingMode::aiRewrite:
            return loc(QStringLiteral("Recording (AI)"));
        }
    }
    if (m_state.isProcessing()) {
        const QString stage = m_state.processingStage();
        return stage.isEmpty() ? loc(QStringLiteral("Thinking...")) : stage;
    }
    if (m_state.lastError())
        return loc(QStringLiteral("Error"));
    if (m_state.lastNotice())
        return loc(QStringLiteral("Notice"));
    return loc(QStringLiteral("Ready"));
}

QString FloatingStatus::statusSubtitle() const
{
    if (m_state.isRecording())
        return QString();
    if (m_state.isProcessing())
        return percentText(m_state.processingProgress());
    // The card, the one place that shows this line, already shows the message in full below it:
    // no line that invites a tap to see it.
    if (m_state.lastError() || m_state.lastNotice())
        return QString();
    return m_settings.shortcutText(m_settings.transcribeShortcut());
}

QString FloatingStatus::pillTitle() const
{
    if (idleWithMessage()) {
        if (const auto error = m_state.lastError())
            return *error;
        if (const auto notice = m_state.lastNotice())
            return *notice;
    }
    // A notice given as the recording ended (the length limit) would otherwise never be seen:
    // the processing that follows carries it, its stage and percentage on the line below.
    if (processingWithNotice())
        return *m_state.lastNotice();
    return statusTitle();
}

QString FloatingStatus::pillSubtitle() const
{
    if (idleWithMessage() && (m_state.lastError() || m_state.lastNotice()))
        return QString();
    if (processingWithNotice())
        return statusTitle() + QLatin1Char(' ') + statusSubtitle();
    return statusSubtitle();
}

bool FloatingStatus::processingWithNotice() const
{
    // An error outranks a notice, and stays out of the pill until the processing ends.
    return m_state.isProcessing() && m_state.lastNotice() && !m_state.lastError();
}

bool FloatingStatus::showStreamingText() const
{
    return m_state.isRecording() && !m_state.partialTranscription().isEmpty();
}

FloatingStatus::Indicator FloatingStatus::indicator() const
{
    if (m_state.isRecording())
        return Indicator::recordingWaveform;
    if (m_state.isProcessing())
        return Indicator::processingWaveform;
    if (m_state.lastError())
        return Indicator::error;
    if (m_state.lastNotice())
        return Indicator::notice;
    return Indicator::idle;
}

FloatingStatus::Body FloatingStatus::body() const
{
    if (m_state.isRecording())
        return Body::recording;
    if (m_state.isProcessing())
        return Body::processing;
    if (!m_state.partialTranscription().isEmpty() || m_state.lastError() || m_state.lastNotice())
        return Body::result;
    return Body::idle;
}

FloatingStatus::ResultBody FloatingStatus::resultBody() const
{
    if (m_state.lastError())
        return ResultBody::error;
    if (m_state.lastNotice())
        return ResultBody::notice;
    return ResultBody::editor;
}

bool FloatingStatus::showActionButtons() const
{
    if (m_state.isRecording())
        return true;
    if (m_state.partialTranscription().isEmpty())
        return false;
    if (m_state.isProcessing())
        return false;
    return m_settings.previewBeforeInsert();
}

FloatingStatus::Footer FloatingStatus::footer() const
{
    if (!showActionButtons())
        return Footer::none;
    return m_state.isRecording() ? Footer::cancel : Footer::applyDiscard;
}

QString FloatingStatus::percentText(double progress)
{
    // Truncation toward zero, as the percentage never rounds up to a step not yet reached.
    return QString::number(static_cast<long long>(progress * 100)) + QLatin1Char('%');
}

QString FloatingStatus::stopHint(const ShortcutConfig& transcribe)
{
    // Push-to-talk is a held modifier tap; every other shortcut starts and stops with a press.
    if (transcribe.isModifierTap && transcribe.isPushToTalk)
        return loc(QStringLiteral("Release to transcribe"));
    return loc(QStringLiteral("Press again to transcribe"));
}

bool FloatingStatus::showsNoAudioWarning(double recordingDuration, float maxLevelDuringRecording)
{
    return recordingDuration >= 2.0 && maxLevelDuringRecording < 0.05f;
}
