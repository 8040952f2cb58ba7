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
class Clock;
class EnhancementService;
class FloatingWindowManager;
class MemorySyncManager;
class MicrophoneAccess;
class QwenASRService;
class ServiceConnection;
class Settings;
class SignInGate;
class SoundPlayer;
class TextInserter;
class Timer;
class TranscriptionHistory;
struct ShortcutConfig;

// The dictation flow of the application: what drives a dictation run through the observable
// AppState. It holds the operations of the state object — startRecording(), stopAndProcess(),
// cancelRecording(), cancelProcessing() — the dictation's shortcut actions (transcribe and
// translate toggles, push-to-talk, the AI rewrite press and release; ShortcutRouter calls them),
// the Accessibility-trust poll, the recorder's time limit and the delayed hide of the panel. What
// it inserts and when it records or pastes are its signals, which the vocabulary learning follows.
// The account's life is AccountSession's.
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
    // What an AI-rewrite press with nothing selected tells, naming its shortcut.
    static QString noSelectionMessage(const QString& aiRewriteName);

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
        FloatingWindowManager& floatingWindowManager;
        // The vocabulary applied to each transcription.
        MemorySyncManager& memorySync;
        // Recording starts only for a signed-in account; otherwise the sign-in opens.
        SignInGate& signInGate;
        // Opened ahead while the user speaks, so that the upload at the stop finds it open.
        ServiceConnection& serviceConnection;
        TranscriptionHistory& history;
        AccessibilityAlertPresenter& accessibilityAlert;
        SoundPlayer& soundPlayer;
        MicrophoneAccess& microphoneAccess;
    };

    // Records the current trust, handles the recorder's time limit and the panel's Cancel, asks
    // for the microphone when nobody has decided yet and polls the trust.
    explicit DictationFlow(const Collaborators& collaborators, QObject* parent = nullptr);
    ~DictationFlow() override;

    // Starts a recording in the state's recordingMode unless one or a processing runs, the sign-in
    // gate refuses (it asks for the sign-in), the program is not trusted (Accessibility alert) or
    // the recorder fails (lastError).
    QCoro::Task<void> startRecording();
    // What a live recording prepares for its stop, off the path from the key to the recording.
    void prepareWhileRecording();
    // Stops the recording and processes the clip up to the text at the cursor (or in the preview).
    // What goes wrong shows in the state; it throws only CancellationError, once the flow is gone
    // or a new flow has begun. `token` is the stored processing task's: cancelling it abandons
    // the run.
    QCoro::Task<void> stopAndProcess(CancellationToken token = CancellationToken::none());
    // Discards the running recording and a result waiting in the preview.
    void cancelRecording();
    // Abandons the stored processing task and says so in lastNotice.
    void cancelProcessing();

    // The shortcut actions. Transcribe and translate toggle: they cancel a processing, stop a
    // recording (which keeps its mode) or start one in their mode.
    QCoro::Task<void> transcribeToggle();
    QCoro::Task<void> translateToggle();
    // Push-to-talk: the press starts a transcription when nothing runs, the release stops it.
    QCoro::Task<void> pushToTalkPress();
    QCoro::Task<void> pushToTalkRelease();
    // The AI-rewrite press: discards a transcription, cancels a processing, ends a tapped rewrite
    // recording, or copies the selection and records its rewrite.
    QCoro::Task<void> aiRewritePress();
    // The AI-rewrite release, `heldFor` after its press (none: the press was not timed, which
    // counts as a hold). See rewriteHoldThreshold.
    void aiRewriteRelease(std::optional<std::chrono::milliseconds> heldFor);

Q_SIGNALS:
    // "kova.flowCompleted": a run's result was inserted at the cursor, in `mode`.
    void flowCompleted(RecordingMode mode);
    // The recorder has started a new recording; the state and the panel follow once the receivers
    // have returned.
    void recordingWillStart();
    // The run's result is about to be pasted at the cursor.
    void insertionWillStart();
    // The run's result was pasted at the cursor and saved in the history.
    void textInserted(const QString& text, RecordingMode mode);
    // The poll found the Accessibility trust granted again: shortcut monitors installed without
    // it see nothing.
    void accessibilityTrustGranted();

private:
    void startAccessibilityPolling();
    void applyAccessibilityTrust(bool trusted);
    void runStopAction();
    QCoro::Task<void> toggle(RecordingMode mode);
    QCoro::Task<void> startAIRewrite();
    void ensureMicrophoneAccess();
    void scheduleConditionalHide(std::chrono::milliseconds delay);
    // A stopped recording's text from the service through the enhancement and the mode's AI step
    // into the preview or at the cursor. Throws what failed; ends with CancellationError after a
    // wait once the flow is gone or a new flow has begun.
    QCoro::Task<void> process(QCoro::Task<QString> transcription, quint64 generation,
                              CancellationToken token);
    // For whileAlive(): whether the flow that began as `generation` is still the flow's current
    // one. A run of an earlier flow may no longer touch the state once a new flow has started.
    auto stillCurrent(quint64 generation) const
    {
        return [this, generation] { return m_flowGeneration == generation; };
    }

    Collaborators m_c;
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
