#pragma once

#include "foundation/RecordingMode.h"

#include <QString>
#include <optional>

// What the floating panel shows, decided from one snapshot of the dictation state: the status
// texts of pill and card, the indicator, the card's body and its buttons. Pure logic; the view
// takes a fresh snapshot on every change.
struct FloatingStatus {
    bool isRecording = false;
    bool isProcessing = false;
    QString processingStage;
    double processingProgress = 0;
    QString partialTranscription;
    std::optional<QString> lastError;
    std::optional<QString> lastNotice;
    RecordingMode recordingMode = RecordingMode::transcribe;
    bool previewBeforeInsert = false;
    QString transcribeShortcut; // display string

    enum class Indicator { recordingWaveform, processingWaveform, error, notice, idle };
    enum class Body { recording, processing, result, idle };
    enum class ResultBody { error, notice, editor };
    enum class Footer { none, cancel, applyDiscard };

    QString statusTitle() const;
    QString statusSubtitle() const;
    QString pillTitle() const;
    QString pillSubtitle() const;
    bool showStreamingText() const;
    Indicator indicator() const;

    Body body() const;
    ResultBody resultBody() const;
    bool showActionButtons() const;
    Footer footer() const;

    // progress x 100 truncated toward zero, then "%": 0.427 -> "42%".
    static QString percentText(double progress);
    // The orange "no audio" warning of the recording card, instead of the release hint.
    static bool showsNoAudioWarning(double recordingDuration, float maxLevelDuringRecording);

private:
    bool idleWithMessage() const { return !isRecording && !isProcessing; }
};
