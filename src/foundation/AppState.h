#pragma once

#include "foundation/RecordingMode.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

// The one observable dictation state of the application, on the GUI thread: what the panel, the
// menu-bar window, the dashboard and the wizard draw. Views observe its properties and keep no
// copies. Every setter and transition signals only on a real change.
// Who writes it: the dictation flow (DictationFlow) drives a run through the transitions below and
// reports its progress and stage; the account's life (AccountSession) sets lastError on a forced
// logout; the panel (FloatingView) writes the result waiting for Apply — its editor changes
// partialTranscription, Apply empties it and reports a failed paste in lastError, Discard empties
// it and clears lastError and lastNotice; FileNotices reports a file of the user's that could not be
// read or saved in lastNotice.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(
        QString processingStage READ processingStage WRITE setProcessingStage NOTIFY processingStageChanged)
    Q_PROPERTY(double processingProgress READ processingProgress WRITE setProcessingProgress NOTIFY
                   processingProgressChanged)
    Q_PROPERTY(QString partialTranscription READ partialTranscription WRITE setPartialTranscription NOTIFY
                   partialTranscriptionChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(std::optional<QString> lastNotice READ lastNotice WRITE setLastNotice NOTIFY lastNoticeChanged)
    Q_PROPERTY(std::optional<QDateTime> recordingStartTime READ recordingStartTime WRITE setRecordingStartTime
                   NOTIFY recordingStartTimeChanged)
    Q_PROPERTY(
        RecordingMode recordingMode READ recordingMode WRITE setRecordingMode NOTIFY recordingModeChanged)
    Q_PROPERTY(QString selectedTextForRewrite READ selectedTextForRewrite WRITE setSelectedTextForRewrite)
    Q_PROPERTY(bool hasAccessibilityNow READ hasAccessibilityNow WRITE setHasAccessibilityNow NOTIFY
                   hasAccessibilityNowChanged)

public:
    // How a run that ends without a result is told: a hard error or a soft notice.
    enum class Report { error, notice };

    explicit AppState(QObject* parent = nullptr);

    // Transitions of a dictation run, each setting its fields together.
    // A recording started at `start`: no error, notice or result left from before.
    void beginRecording(const QDateTime& start);
    // The recording stopped without anything to process; says why.
    void endRecording(Report kind, const QString& text);
    // The recording is discarded, with a result waiting in the preview; the mode is back to
    // transcribe.
    void cancelRecording();
    // The recording stopped and its clip is being processed, at `stage` and `progress`.
    void beginProcessing(const QString& stage, double progress);
    // The processing is abandoned; says so in `notice`.
    void cancelProcessing(const QString& notice);
    // The result waits in the preview for Apply, under `stage`.
    void showPreview(const QString& stage, const QString& text);
    // The result has been inserted: everything back to rest, in transcribe mode.
    void finish();
    // The processing failed; says why. Back to rest, in transcribe mode.
    void fail(Report kind, const QString& text);

    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool value);
    bool isProcessing() const { return m_isProcessing; }
    void setIsProcessing(bool value);
    // Stage text of the running processing, already localised; may be empty.
    QString processingStage() const { return m_processingStage; }
    void setProcessingStage(const QString& value);
    // 0 to 1; values outside are clamped.
    double processingProgress() const { return m_processingProgress; }
    void setProcessingProgress(double value);
    // The result waiting for Apply in preview mode; empty when none. The panel's editor writes it.
    QString partialTranscription() const { return m_partialTranscription; }
    void setPartialTranscription(const QString& value);
    // The last hard error shown to the user; none when cleared.
    std::optional<QString> lastError() const { return m_lastError; }
    void setLastError(const std::optional<QString>& value);
    // The last soft notice shown to the user; none when cleared.
    std::optional<QString> lastNotice() const { return m_lastNotice; }
    void setLastNotice(const std::optional<QString>& value);
    // Start of the running recording; none when no recording runs.
    std::optional<QDateTime> recordingStartTime() const { return m_recordingStartTime; }
    void setRecordingStartTime(const std::optional<QDateTime>& value);
    RecordingMode recordingMode() const { return m_recordingMode; }
    void setRecordingMode(RecordingMode value);
    // The selection captured for an AI rewrite; not observed.
    QString selectedTextForRewrite() const { return m_selectedTextForRewrite; }
    void setSelectedTextForRewrite(const QString& value) { m_selectedTextForRewrite = value; }
    // The Accessibility trust as last seen by the flow's poll.
    bool hasAccessibilityNow() const { return m_hasAccessibilityNow; }
    void setHasAccessibilityNow(bool value);

Q_SIGNALS:
    void isRecordingChanged(bool isRecording);
    void isProcessingChanged(bool isProcessing);
    void processingStageChanged(const QString& processingStage);
    void processingProgressChanged(double processingProgress);
    void partialTranscriptionChanged(const QString& partialTranscription);
    void lastErrorChanged(const std::optional<QString>& lastError);
    void lastNoticeChanged(const std::optional<QString>& lastNotice);
    void recordingStartTimeChanged(const std::optional<QDateTime>& recordingStartTime);
    void recordingModeChanged(RecordingMode recordingMode);
    void hasAccessibilityNowChanged(bool hasAccessibilityNow);

private:
    bool m_isRecording = false;
    bool m_isProcessing = false;
    QString m_processingStage;
    double m_processingProgress = 0;
    QString m_partialTranscription;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastNotice;
    std::optional<QDateTime> m_recordingStartTime;
    RecordingMode m_recordingMode = RecordingMode::transcribe;
    QString m_selectedTextForRewrite;
    bool m_hasAccessibilityNow = false;
};
