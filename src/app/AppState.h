#pragma once

#include "app/RecordingMode.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class AIService;
class AccessibilityAlertPresenter;
class AccessibilityTrust;
class AlertPresenter;
class AudioRecorder;
class Clock;
class EnhancementService;
class FloatingWindowManager;
class FocusedTextReader;
class HotkeyManager;
class LoginWindowController;
class MainWindowController;
class MemoryEditObserver;
class MemorySyncManager;
class MicrophoneAccess;
class QwenASRService;
class Settings;
class SettingsSync;
class SoundPlayer;
class TextInserter;
class Timer;
class TranscriptionHistory;

// Posted by the dictation flow after an inserted result; user info "mode": the RecordingMode.
inline const QString kovaFlowCompleted = QStringLiteral("kova.flowCompleted");
// Posted by the chat window controller when it builds a new chat window.
inline const QString kovaChatOpened = QStringLiteral("kova.chatOpened");

// The one dictation state object of the application, on the GUI thread. Views observe its
// properties and keep no copies. Every setter signals only on a real change.
//
// Built with its collaborators it carries the dictation flow: the shortcut actions, the start,
// stop and processing of a recording, the delayed hide of the panel, and the reactions to the
// account state (start-up, sign-in, forced logout). Built with a clock and the trust alone it is
// only the observable state (views and their tests); its flow operations then do nothing.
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
    Q_PROPERTY(bool hasAccessibilityNow READ hasAccessibilityNow NOTIFY hasAccessibilityNowChanged)

public:
    static constexpr std::chrono::milliseconds accessibilityPollInterval{5000};
    // Clips smaller than this many bytes are too short to send.
    static constexpr qint64 minimumRecordingBytes = 1000;
    static constexpr std::chrono::milliseconds hideDelayAfterSuccess{500};
    static constexpr std::chrono::milliseconds hideDelayAfterError{2000};

    // What the flow works with. The caller owns them and keeps them alive longer than the state;
    // they are built in this order.
    struct Collaborators {
        Clock& clock;
        AccessibilityTrust& accessibilityTrust;
        AIService& aiService;
        Settings& settings;
        AudioRecorder& audioRecorder;
        EnhancementService& enhancementService;
        QwenASRService& qwenASRService;
        TextInserter& textInserter;
        HotkeyManager& hotkeyManager;
        FloatingWindowManager& floatingWindowManager;
        MemorySyncManager& memorySync;
        // Further singletons the flow reaches, handed in so tests can build their own.
        SettingsSync& settingsSync;
        MainWindowController& mainWindowController;
        LoginWindowController& loginWindowController;
        TranscriptionHistory& history;
        AccessibilityAlertPresenter& accessibilityAlert;
        AlertPresenter& alertPresenter;
        SoundPlayer& soundPlayer;
        MicrophoneAccess& microphoneAccess;
        FocusedTextReader& focusedTextReader;
    };

    // The observable state alone: reads the trust once now, then every accessibilityPollInterval.
    AppState(Clock& clock, AccessibilityTrust& accessibilityTrust, QObject* parent = nullptr);
    // The application's state object: assigns the shortcut actions and installs the shortcut
    // monitors, hands the shortcut manager and itself to the main-window controller, handles the
    // recorder's time limit, asks for the microphone when nobody has decided yet, polls the trust
    // (installing the monitors again when it is granted), queues the start-up task and observes
    // the account's sign-in and forced logout.
    explicit AppState(const Collaborators& collaborators, QObject* parent = nullptr);
    ~AppState() override;

    // The flow's operations. They return at once when the state was built without collaborators.
    //
    // Starts a recording in the current recordingMode unless one or a processing runs, nobody is
    // signed in (login window), the program is not trusted (Accessibility alert) or the recorder
    // fails (lastError).
    QCoro::Task<void> startRecording();
    // Stops the recording and processes the clip up to the text at the cursor (or in the preview).
    // Never throws. `token` is the stored processing task's: cancelling it abandons the run.
    QCoro::Task<void> stopAndProcess(CancellationToken token = CancellationToken::none());
    // Discards the running recording and a result waiting in the preview.
    void cancelRecording();
    // Abandons the stored processing task and says so in lastNotice.
    void cancelProcessing();

    // Collaborators; null when built without them.
    Settings* settings() const;
    AudioRecorder* audioRecorder() const;
    TextInserter* textInserter() const;
    HotkeyManager* hotkeyManager() const;
    FloatingWindowManager* floatingWindowManager() const;
    // Built on first use.
    MemoryEditObserver* memoryEditObserver();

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
    // The last Accessibility-trust value the poll saw.
    bool hasAccessibilityNow() const { return m_hasAccessibilityNow; }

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
    void startAccessibilityPolling();
    void applyAccessibilityTrust(bool trusted);
    void setupHotkeyCallbacks();
    // Starts `action` as a new task on the GUI thread, after the caller has returned.
    void startTask(QCoro::Task<void> (*action)(QPointer<AppState>));
    void runStopAction();
    static QCoro::Task<void> transcribeToggle(QPointer<AppState> self);
    static QCoro::Task<void> translateToggle(QPointer<AppState> self);
    static QCoro::Task<void> toggle(QPointer<AppState> self, RecordingMode mode);
    static QCoro::Task<void> pushToTalkPress(QPointer<AppState> self);
    static QCoro::Task<void> pushToTalkRelease(QPointer<AppState> self);
    static QCoro::Task<void> aiRewritePress(QPointer<AppState> self);
    static QCoro::Task<void> aiRewriteRelease(QPointer<AppState> self);
    QCoro::Task<void> startAIRewrite();
    void ensureMicrophoneAccess();
    void scheduleConditionalHide(std::chrono::milliseconds delay);
    void deleteRecording(const QString& path);
    // A run of an earlier flow may no longer touch the state once a new flow has started.
    bool isSuperseded(quint64 flowGeneration) const { return m_flowGeneration != flowGeneration; }

    // Reactions to the account state.
    static QCoro::Task<void> startupTask(QPointer<AppState> self);
    void bindSignedInAccount();
    static QCoro::Task<void> loginStateChanged(QPointer<AppState> self);
    static QCoro::Task<void> forcedLogout(QPointer<AppState> self, QString reason);
    static bool hasSessionToken();

    Clock& m_clock;
    AccessibilityTrust& m_accessibilityTrust;
    std::unique_ptr<Collaborators> m_c;
    std::unique_ptr<MemoryEditObserver> m_memoryEditObserver;
    std::optional<CancellationToken> m_processingTask;
    // Counts the recordings started, so a late run can tell that a new flow has begun.
    quint64 m_flowGeneration = 0;
    std::vector<std::unique_ptr<Timer>> m_pendingHides;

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
    std::unique_ptr<Timer> m_accessibilityTimer;
};
