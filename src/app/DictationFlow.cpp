#include "app/DictationFlow.h"

#include "app/AccessibilityAlertPresenter.h"
#include "app/RecordingFileGuard.h"
#include "app/SignInGate.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/SoundCue.h"
#include "foundation/TextInserter.h"
#include "foundation/TextInsertionError.h"
#include "foundation/TranscriptionHistory.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingWindowManager.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "platform/MicrophoneAccess.h"
#include "service/AIService.h"
#include "service/EnhancementService.h"
#include "service/KovaAPIError.h"
#include "service/QwenASRService.h"
#include "service/ServiceConnection.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kUnenhancedNotice = QStringLiteral("AI cleanup failed: the text is as recognised.");

// Any run of characters other than "]" between square brackets, line breaks included.
const QRegularExpression& bracketPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\[[^\\]]*\\]"));
    return pattern;
}

// Failures that are shown as a notice rather than an error: nothing heard, the recogniser or the
// network unavailable.
bool isSoftFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QwenASRError& e) {
        return e.kind() == QwenASRError::Kind::emptyRecording ||
               e.kind() == QwenASRError::Kind::upstreamUnavailable;
    } catch (const KovaAPIError& e) {
        return e.kind() == KovaAPIError::Kind::networkUnavailable;
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& error)
{
    const QString text = describeError(error);
    return text.isEmpty() ? loc(QStringLiteral("Something went wrong. Please try again.")) : text;
}

// What kind of failure ended a run, for the log: never its text, which may quote the service.
QString failureKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KovaAPIError& e) {
        return QStringLiteral("service error %1 (status %2, network %3)")
            .arg(int(e.kind()))
            .arg(e.status())
            .arg(int(e.networkCode()));
    } catch (const std::exception& e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Whether the failure is the inserter's error of that kind.
bool isInsertionError(const std::exception_ptr& error, TextInsertionError::Kind kind)
{
    try {
        std::rethrow_exception(error);
    } catch (const TextInsertionError& e) {
        return e.kind() == kind;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> askForMicrophone(MicrophoneAccess* microphone)
{
    try {
        co_await microphone->requestAccess();
    } catch (...) {
        // Nothing waits for the answer here: a failed question only goes to the log.
        logFailure(lcAudio, "Asking for the microphone", std::current_exception());
    }
}

} // namespace

DictationFlow::DictationFlow(const Collaborators& collaborators, QObject* parent)
    : QObject(parent), m_c(collaborators)
{
    m_c.state.setHasAccessibilityNow(m_c.accessibilityTrust.isTrusted());
    connect(&m_c.audioRecorder, &AudioRecorder::maxDurationReached, this, [this] {
        m_c.state.setLastNotice(loc(QStringLiteral("已达单次最长录音时长（5 分钟），自动结束并开始转写。")));
        runStopAction();
    });
    connect(&m_c.floatingWindowManager, &FloatingWindowManager::cancelRecordingRequested, this,
            &DictationFlow::cancelRecording);
    ensureMicrophoneAccess();
    startAccessibilityPolling();
}

DictationFlow::~DictationFlow() = default;

void DictationFlow::startAccessibilityPolling()
{
    // Where trust cannot change while the program runs (X11), the answer read at the start holds
    // and nothing wakes the program to ask again.
    if (!m_c.accessibilityTrust.canChange())
        return;
    m_accessibilityTimer = m_c.clock.repeating(accessibilityPollInterval, this, [this] {
        const bool trusted = m_c.accessibilityTrust.isTrusted();
        // Applied after the tick, like any other main-thread task.
        QMetaObject::invokeMethod(
            this, [this, trusted] { applyAccessibilityTrust(trusted); }, Qt::QueuedConnection);
    });
}

void DictationFlow::applyAccessibilityTrust(bool trusted)
{
    if (m_c.state.hasAccessibilityNow() == trusted)
        return;
    m_c.state.setHasAccessibilityNow(trusted);
    // A loss of trust only updates the field.
    if (trusted)
        Q_EMIT accessibilityTrustGranted();
}

void DictationFlow::ensureMicrophoneAccess()
{
    if (m_c.microphoneAccess.status() == MicrophoneAccess::Status::notDetermined)
        askForMicrophone(&m_c.microphoneAccess);
}

// ---------------------------------------------------------------------------------------------
// Shortcut actions

void DictationFlow::runStopAction()
{
    if (m_processingTask)
        m_processingTask->cancel();
    const CancellationToken token;
    m_processingTask = token;
    QMetaObject::invokeMethod(
        this, [this, token] { detach(stopAndProcess(token), lcFlow, "Processing the recording"); },
        Qt::QueuedConnection);
}

QCoro::Task<void> DictationFlow::transcribeToggle()
{
    return toggle(RecordingMode::transcribe);
}

QCoro::Task<void> DictationFlow::translateToggle()
{
    return toggle(RecordingMode::translate);
}

QCoro::Task<void> DictationFlow::toggle(RecordingMode mode)
{
    if (m_c.state.isProcessing()) {
        cancelProcessing();
        co_return;
    }
    if (m_c.state.isRecording()) {
        // The recording keeps the mode it was started in.
        runStopAction();
        co_return;
    }
    m_c.state.setRecordingMode(mode);
    co_await whileAlive(this, startRecording());
}

QCoro::Task<void> DictationFlow::pushToTalkPress()
{
    if (m_c.state.isRecording() || m_c.state.isProcessing())
        co_return;
    m_c.state.setRecordingMode(RecordingMode::transcribe);
    co_await whileAlive(this, startRecording());
}

QCoro::Task<void> DictationFlow::pushToTalkRelease()
{
    if (m_c.state.isRecording())
        runStopAction();
    co_return;
}

QCoro::Task<void> DictationFlow::aiRewritePress()
{
    if (m_c.state.isRecording() && m_c.state.recordingMode() == RecordingMode::transcribe)
        cancelRecording();
    if (m_c.state.isProcessing())
        cancelProcessing();
    if (m_c.state.isRecording() && m_c.state.recordingMode() == RecordingMode::aiRewrite) {
        // The press after a tap ends the recording the tap started; a held key changes nothing.
        if (std::exchange(m_rewriteLatched, false))
            runStopAction();
        co_return;
    }
    m_rewriteLatched = false;
    m_rewriteStopOnStart = false;
    m_rewriteStarting = true;
    co_await whileAlive(this, startAIRewrite());
    m_rewriteStarting = false;
    if (std::exchange(m_rewriteStopOnStart, false) && m_c.state.isRecording() &&
        m_c.state.recordingMode() == RecordingMode::aiRewrite)
        runStopAction();
}

void DictationFlow::aiRewriteRelease(std::optional<std::chrono::milliseconds> heldFor)
{
    const bool held = !heldFor || *heldFor >= rewriteHoldThreshold;
    const bool recording = m_c.state.isRecording() && m_c.state.recordingMode() == RecordingMode::aiRewrite;
    if (!held) {
        // A tap: the recording (started, or about to start) goes on until the next press.
        m_rewriteLatched = recording || m_rewriteStarting;
        return;
    }
    if (recording)
        runStopAction();
    else if (m_rewriteStarting)
        m_rewriteStopOnStart = true;
}

QString DictationFlow::noSelectionMessage(const QString& aiRewriteName)
{
    // The key comes first: the tables hold no format placeholders.
    return aiRewriteName + QStringLiteral(": ") +
           loc(QStringLiteral("Nothing selected. Select some text first."));
}

QCoro::Task<void> DictationFlow::startAIRewrite()
{
    const std::optional<QString> selection = co_await whileAlive(this, m_c.textInserter.copySelectedText());
    // Not trimmed: a selection of spaces is still a selection.
    if (selection && !selection->isEmpty()) {
        m_c.state.setSelectedTextForRewrite(*selection);
        m_c.state.setRecordingMode(RecordingMode::aiRewrite);
        co_await startRecording();
        co_return;
    }
    m_c.state.setLastError(noSelectionMessage(m_c.settings.shortcutText(m_c.settings.aiRewriteShortcut())));
    // Nothing records, so nothing else would bring the panel up to say why; it goes as after
    // any error. A recording going on or a preview waiting keeps the panel as it is.
    if (m_c.settings.showFloatingWindow() && !m_c.state.isRecording() &&
        m_c.state.partialTranscription().isEmpty()) {
        if (!m_c.floatingWindowManager.isVisible())
            m_c.floatingWindowManager.show(m_c.state);
        scheduleConditionalHide(hideDelayAfterError);
    }
}

// ---------------------------------------------------------------------------------------------
// The dictation flow

QCoro::Task<void> DictationFlow::startRecording()
{
    if (m_c.state.isRecording() || m_c.state.isProcessing())
        co_return;
    if (!m_c.signInGate.admitsRecording())
        co_return;
    if (!m_c.accessibilityTrust.isTrusted()) {
        detach(m_c.accessibilityAlert.present(), lcFlow, "The accessibility alert");
        co_return;
    }
    try {
        m_c.audioRecorder.startRecording();
    } catch (const DescribedError& e) {
        m_c.state.setLastError(e.description());
        if (m_c.settings.showFloatingWindow())
            m_c.floatingWindowManager.show(m_c.state);
        co_return;
    }
    ++m_flowGeneration;
    Q_EMIT recordingWillStart();
    // The recording is live; what follows waits for the next turn of the event loop.
    QMetaObject::invokeMethod(this, &DictationFlow::prepareWhileRecording, Qt::QueuedConnection);
    qCInfo(lcFlow) << "Recording started:" << m_c.state.recordingMode();
    m_c.state.beginRecording(m_c.clock.now());
    SoundCue::play(SoundCue::Cue::recordingStart, m_c.soundPlayer);
    if (m_c.settings.showFloatingWindow())
        m_c.floatingWindowManager.show(m_c.state);
}

QCoro::Task<void> DictationFlow::stopAndProcess(CancellationToken token)
{
    if (!m_c.state.isRecording())
        co_return;
    // A stop replaced by a newer one before it began leaves the recording to the newer one;
    // entering processing here would leave nobody to end it.
    if (token.isCancelled())
        co_return;
    AudioRecorder& recorder = m_c.audioRecorder;
    const std::optional<QString> recording = recorder.stopRecording();
    // After the stop: the cue never lengthens the clip or delays its upload.
    SoundCue::play(SoundCue::Cue::recordingStop, m_c.soundPlayer);
    if (!recording) {
        m_c.state.endRecording(AppState::Report::error, loc(QStringLiteral("No recording to process")));
        co_return;
    }
    // From here on the clip is this run's own: it goes whichever way the run ends.
    const RecordingFileGuard clip(*recording);
    const QString& path = clip.path();

    const QFileInfo file(path);
    if (!file.exists() || file.size() < minimumRecordingBytes) {
        m_c.state.endRecording(AppState::Report::notice,
                               loc(QStringLiteral("Recording too short. Please speak for longer.")));
        co_return;
    }
    if (recorder.maxLevelDuringRecording() < AudioRecorder::silenceThreshold) {
        m_c.state.endRecording(
            AppState::Report::notice,
            loc(QStringLiteral("No speech detected. Check that the correct microphone is selected "
                               "in System Settings → Sound → Input.")));
        co_return;
    }

    qCInfo(lcFlow, "Recording stopped: %lld bytes", file.size());
    // The upload goes out before the state below changes: what observes it (the panel) redraws
    // while the request is on its way. The task runs until it waits for the reply; what it throws
    // comes with its result. The user's clipboard is read while the service works, once the whole
    // upload has left (this thread hands it to the connection piece by piece; a read in between
    // would hold it up), not on the way to the paste.
    QCoro::Task<QString> transcription =
        m_c.qwenASRService.transcribe(path, token, [inserter = QPointer<TextInserter>(&m_c.textInserter)] {
            if (inserter)
                inserter->prepareInsertion();
        });
    m_c.state.beginProcessing(loc(QStringLiteral("Thinking...")), 0.3);

    // Once the flow is gone, or a new flow has begun since this run was cancelled, the run ends
    // at its next wait without a word: it leaves everything to the new flow, and only the
    // recording is its own.
    const quint64 generation = m_flowGeneration;
    const Settled<void> processed = co_await whileAlive(
        this, stillCurrent(generation), settled(process(std::move(transcription), generation, token)));
    const std::exception_ptr failure = processed.failure;
    if (!failure)
        co_return;
    if (isCancellation(failure)) {
        // cancelProcessing() has already ended the processing state and set its notice.
        m_c.state.setRecordingMode(RecordingMode::transcribe);
        co_return;
    }
    qCInfo(lcFlow, "Processing failed: %s", qPrintable(failureKind(failure)));
    if (isInsertionError(failure, TextInsertionError::Kind::noAccessibilityPermission))
        detach(m_c.accessibilityAlert.present(), lcFlow, "The accessibility alert");
    m_c.state.fail(isSoftFailure(failure) ? AppState::Report::notice : AppState::Report::error,
                   describe(failure));
    if (m_c.settings.showFloatingWindow())
        scheduleConditionalHide(hideDelayAfterError);
}

QCoro::Task<void> DictationFlow::process(QCoro::Task<QString> transcription, quint64 generation,
                                         CancellationToken token)
{
    const auto current = stillCurrent(generation);
    QString text = co_await whileAlive(this, current, std::move(transcription));
    text = m_c.memorySync.store()->apply(text);

    text = text.remove(bracketPattern()).trimmed();
    if (text.isEmpty()) {
        m_c.state.setProcessingProgress(0.7);
        throw QwenASRError(QwenASRError::Kind::emptyRecording);
    }

    // Set when the cleanup failed and the text goes on as recognised.
    bool unenhanced = false;
    if (m_c.settings.enhancementEnabled()) {
        // As with the upload, the request goes out before the progress changes what the panel
        // shows.
        QCoro::Task<QString> enhancing = m_c.enhancementService.enhance(text, token);
        m_c.state.setProcessingProgress(0.7);
        m_c.state.setProcessingProgress(0.75);
        const Settled<QString> enhanced = co_await whileAlive(this, current, settled(std::move(enhancing)));
        if (enhanced.failure && !isCancellation(enhanced.failure)) {
            // The user's words are not lost with the cleanup: a dictation goes on as recognised;
            // a translation or rewrite, whose result the text only feeds, ends here with the
            // words kept in the history as not inserted.
            qCInfo(lcFlow, "Enhancement failed: %s", qPrintable(failureKind(enhanced.failure)));
            if (m_c.state.recordingMode() != RecordingMode::transcribe) {
                m_c.history.save(text, false);
                std::rethrow_exception(enhanced.failure);
            }
            unenhanced = true;
        } else if (enhanced.failure) {
            std::rethrow_exception(enhanced.failure);
        } else {
            text = *enhanced.value;
        }
    } else {
        m_c.state.setProcessingProgress(0.7);
    }
    m_c.state.setProcessingProgress(0.9);

    switch (m_c.state.recordingMode()) {
    case RecordingMode::transcribe:
        token.throwIfCancelled();
        break;
    case RecordingMode::translate:
        token.throwIfCancelled();
        m_c.state.setProcessingStage(loc(QStringLiteral("Translating...")));
        text = co_await whileAlive(
            this, current, m_c.aiService.translate(text, m_c.settings.translateTargetLanguage(), token));
        m_c.state.setProcessingProgress(0.95);
        token.throwIfCancelled();
        break;
    case RecordingMode::aiRewrite:
        token.throwIfCancelled();
        m_c.state.setProcessingStage(loc(QStringLiteral("AI Processing...")));
        text = co_await whileAlive(this, current,
                                   m_c.aiService.rewrite(m_c.state.selectedTextForRewrite(), text, token));
        m_c.state.setProcessingProgress(0.95);
        token.throwIfCancelled();
        break;
    }

    if (m_c.settings.previewBeforeInsert()) {
        m_c.state.showPreview(loc(QStringLiteral("Ready to apply")), text);
        if (unenhanced)
            m_c.state.setLastNotice(loc(kUnenhancedNotice));
        co_return;
    }

    Q_EMIT insertionWillStart();
    // The insertion runs until its pause before the chord; the panel redraws during it.
    QCoro::Task<void> insertion = m_c.textInserter.insert(text, token);
    m_c.state.setProcessingProgress(0.95);
    const Settled<void> inserted = co_await whileAlive(this, current, settled(std::move(insertion)));
    if (inserted.failure) {
        // Left on the clipboard instead: kept in the history too, marked as not inserted.
        if (isInsertionError(inserted.failure, TextInsertionError::Kind::notInserted))
            m_c.history.save(text, false);
        std::rethrow_exception(inserted.failure);
    }

    qCInfo(lcFlow) << "Inserted:" << m_c.state.recordingMode();
    m_c.history.save(text, true);
    Q_EMIT textInserted(text, m_c.state.recordingMode());
    m_c.state.setProcessingProgress(1.0);
    Q_EMIT flowCompleted(m_c.state.recordingMode());
    m_c.state.finish();
    if (unenhanced)
        m_c.state.setLastNotice(loc(kUnenhancedNotice));
    if (m_c.settings.showFloatingWindow())
        scheduleConditionalHide(unenhanced ? hideDelayAfterError : hideDelayAfterSuccess);
}

void DictationFlow::prepareWhileRecording()
{
    if (!m_c.state.isRecording())
        return;
    // What is in front now is what the user dictates into.
    m_c.textInserter.rememberTargetWindow();
    // The upload at the stop finds its connection open.
    m_c.serviceConnection.connectAhead();
    // The user's clipboard is read now, not while the service works: at the stop only a clipboard
    // changed meanwhile is read again.
    m_c.textInserter.prepareInsertion();
}

void DictationFlow::cancelRecording()
{
    m_c.audioRecorder.cancelRecording();
    m_c.state.cancelRecording();
}

void DictationFlow::cancelProcessing()
{
    if (m_processingTask) {
        m_processingTask->cancel();
        m_processingTask.reset();
    }
    m_c.state.cancelProcessing(loc(QStringLiteral("Processing cancelled")));
    if (m_c.settings.showFloatingWindow())
        scheduleConditionalHide(hideDelayAfterSuccess);
}

void DictationFlow::scheduleConditionalHide(std::chrono::milliseconds delay)
{
    // Several hides may be pending; each acts on its own when it falls due. They die with the
    // flow, which is how a hide holds it weakly.
    std::unique_ptr<Timer> timer = m_c.clock.createTimer();
    timer->setSingleShot(true);
    Timer* raw = timer.get();
    connect(raw, &Timer::timeout, this, [this, raw] {
        const auto it = std::find_if(m_pendingHides.begin(), m_pendingHides.end(),
                                     [raw](const std::unique_ptr<Timer>& t) { return t.get() == raw; });
        if (it != m_pendingHides.end()) {
            it->release()->deleteLater();
            m_pendingHides.erase(it);
        }
        if (m_c.state.isRecording() || m_c.state.isProcessing())
            return; // a new flow has begun and keeps the panel
        m_c.floatingWindowManager.hide();
    });
    raw->start(delay);
    m_pendingHides.push_back(std::move(timer));
}
