#pragma once

#include "foundation/RecordingMode.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class AIService;
class AccessibilityAlertPresenter;
class AccessibilityTrust;
class AppState;
class AudioRecorder;
class AuthStore;
class ChatWindowController;
class Clock;
class EnhancementService;
class FloatingWindowManager;
class FocusedTextReader;
class HotkeyManager;
class LoginWindowController;
class MemoryEditObserver;
class MemorySyncManager;
class MicrophoneAccess;
class QwenASRService;
class ServiceConnection;
class Settings;
class SoundPlayer;
class TextInserter;
class Timer;
class TranscriptionHistory;

// The dictation flow of the application: what drives a dictation run through the observable
// AppState. It holds the operations of the state object — startRecording(), stopAndProcess(),
// cancelRecording(), cancelProcessing() — the shortcut actions (transcribe and translate toggles,
// push-to-talk, the AI rewrite press and release, the chat), the Accessibility-trust poll, the
// recorder's time limit and the delayed hide of the panel. The account's life is AccountSession's.
class DictationFlow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds accessibilityPollInterval{5000};
    // Clips smaller than this many bytes are too short to send.
    static constexpr qint64 minimumRecordingBytes = 1000;
    static constexpr std::chrono::milliseconds hideDelayAfterSuccess{500};
    static constexpr std::chrono::milliseconds hideDelayAfterError{2000};
    // A press of an AI-rewrite shortcut that reports its release, held at least this long, is
    // push-to-talk: its release stops the recording (or stops it as it starts, when the selection
    // was still being copied). A shorter tap leaves it recording until the next press of the
    // AI-rewrite or the transcribe shortcut. The user's hold alone decides, never the copy's time.
    static constexpr std::chrono::milliseconds rewriteHoldThreshold{300};

    // What the flow works with. The caller owns them and keeps them alive longer than the flow.
    struct Collaborators {
        AppState& state;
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
        // Recording starts only for a signed-in account; otherwise the sign-in opens.
        AuthStore& authStore;
        // Opened ahead while the user speaks, so that the upload at the stop finds it open.
        ServiceConnection& serviceConnection;
        LoginWindowController& loginWindowController;
        TranscriptionHistory& history;
        AccessibilityAlertPresenter& accessibilityAlert;
        SoundPlayer& soundPlayer;
        MicrophoneAccess& microphoneAccess;
        FocusedTextReader& focusedTextReader;
        ChatWindowController& chatWindowController;
    };

    // Records the current trust, assigns the shortcut actions and installs the shortcut monitors,
    // handles the recorder's time limit and the panel's Cancel, asks for the microphone when
    // nobody has decided yet and polls the trust (installing the monitors again when it is
    // granted).
    explicit DictationFlow(const Collaborators& collaborators, QObject* parent = nullptr);
    ~DictationFlow() override;

    AppState& state() const { return m_c.state; }
    AudioRecorder& audioRecorder() const { return m_c.audioRecorder; }
    TextInserter& textInserter() const { return m_c.textInserter; }
    HotkeyManager& hotkeyManager() const { return m_c.hotkeyManager; }
    FloatingWindowManager& floatingWindowManager() const { return m_c.floatingWindowManager; }
    // Built on first use.
    MemoryEditObserver& memoryEditObserver();

    // Starts a recording in the state's recordingMode unless one or a processing runs, nobody is
    // signed in (login window), the program is not trusted (Accessibility alert) or the recorder
    // fails (lastError).
    QCoro::Task<void> startRecording();
    // What a live recording prepares for its stop, off the path from the key to the recording.
    void prepareWhileRecording();
    // Stops the recording and processes the clip up to the text at the cursor (or in the preview).
    // Never throws. `token` is the stored processing task's: cancelling it abandons the run.
    QCoro::Task<void> stopAndProcess(CancellationToken token = CancellationToken::none());
    // Discards the running recording and a result waiting in the preview.
    void cancelRecording();
    // Abandons the stored processing task and says so in lastNotice.
    void cancelProcessing();

Q_SIGNALS:
    // "kova.flowCompleted": a run's result was inserted at the cursor, in `mode`.
    void flowCompleted(RecordingMode mode);

private:
    void startAccessibilityPolling();
    void applyAccessibilityTrust(bool trusted);
    void connectShortcuts();
    // Starts `action` as a new task on the GUI thread, after the caller has returned.
    void startTask(QCoro::Task<void> (DictationFlow::*action)(), const char* what);
    void runStopAction();
    QCoro::Task<void> transcribeToggle();
    QCoro::Task<void> translateToggle();
    QCoro::Task<void> toggle(RecordingMode mode);
    QCoro::Task<void> pushToTalkPress();
    QCoro::Task<void> pushToTalkRelease();
    QCoro::Task<void> aiRewritePress();
    void aiRewriteRelease(bool held);
    QCoro::Task<void> chatToggle();
    QCoro::Task<void> startAIRewrite();
    void ensureMicrophoneAccess();
    void scheduleConditionalHide(std::chrono::milliseconds delay);
    // A run of an earlier flow may no longer touch the state once a new flow has started.
    bool isSuperseded(quint64 flowGeneration) const { return m_flowGeneration != flowGeneration; }
    bool hasSessionToken() const;

    Collaborators m_c;
    std::unique_ptr<MemoryEditObserver> m_memoryEditObserver;
    std::optional<CancellationToken> m_processingTask;
    // An AI-rewrite press is copying the selection before its recording starts.
    bool m_rewriteStarting = false;
    // The AI-rewrite recording came from a tap: the next press of the shortcut stops it.
    bool m_rewriteLatched = false;
    // The AI-rewrite key was held and let go while the selection was still being copied.
    bool m_rewriteStopOnStart = false;
    // Counts the recordings started, so a late run can tell that a new flow has begun.
    quint64 m_flowGeneration = 0;
    std::vector<std::unique_ptr<Timer>> m_pendingHides;
    std::unique_ptr<Timer> m_accessibilityTimer;
};
