#include "app/DictationFlow.h"

#include "app/AccessibilityAlertPresenter.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/FlowNotifications.h"
#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/SoundCue.h"
#include "foundation/TextInserter.h"
#include "foundation/TextInsertionError.h"
#include "foundation/TranscriptionHistory.h"
#include "memory/MemoryEditObserver.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingWindowManager.h"
#include "platform/AccessibilityTrust.h"
#include "platform/AlertPresenter.h"
#include "platform/Clock.h"
#include "platform/Installed.h"
#include "platform/Logging.h"
#include "platform/MicrophoneAccess.h"
#include "platform/NotificationCenter.h"
#include "service/AIService.h"
#include "service/AuthStore.h"
#include "service/EnhancementService.h"
#include "service/KovaAPIError.h"
#include "service/QwenASRService.h"
#include "service/ServiceConnection.h"
#include "service/SettingsSync.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>

namespace {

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

template <class E> bool holds(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isMissingPermission(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TextInsertionError& e) {
        return e.kind() == TextInsertionError::Kind::noAccessibilityPermission;
    } catch (...) {
        return false;
    }
}

// Runs a task to its end without anybody waiting for it.
QCoro::Task<void> detach(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<void> askForMicrophone(MicrophoneAccess* microphone)
{
    try {
        co_await microphone->requestAccess();
    } catch (...) {
    }
}

struct LogoutTexts {
    QString title;
    QString message;
};

LogoutTexts logoutTexts(const QString& reason)
{
    if (reason == QLatin1String("sessionReplaced"))
        return {QStringLiteral("账号在其他设备登录"),
                QStringLiteral(
                    "你的账号刚刚在另一台设备上登录了。每个账号只能同时在一台设备使用，声笺会回到登录页面，"
                    "需要重新输入手机号验证。")};
    if (reason == QLatin1String("banned"))
        return {QStringLiteral("账号已被封禁"),
                QStringLiteral("你的账号已被封禁，无法继续使用。如有疑问请联系客服。")};
    if (reason == QLatin1String("sessionExpired"))
        return {QStringLiteral("登录已过期"), QStringLiteral("登录状态已过期，请重新输入手机号登录。")};
    return {QStringLiteral("登录失效"), QStringLiteral("登录信息无效，请重新输入手机号登录。")};
}

} // namespace

DictationFlow::DictationFlow(const Collaborators& collaborators, QObject* parent)
    : QObject(parent), m_c(collaborators)
{
    m_c.state.setHasAccessibilityNow(m_c.accessibilityTrust.isTrusted());
    setupHotkeyCallbacks();
    m_c.hotkeyManager.setupMonitors();
    QPointer<DictationFlow> self(this);
    m_c.audioRecorder.onMaxDurationReached = [self] {
        if (!self)
            return;
        self->m_c.state.setLastNotice(
            loc(QStringLiteral("已达单次最长录音时长（5 分钟），自动结束并开始转写。")));
        self->runStopAction();
    };
    connect(&m_c.floatingWindowManager, &FloatingWindowManager::cancelRecordingRequested, this,
            &DictationFlow::cancelRecording);
    ensureMicrophoneAccess();
    startAccessibilityPolling();
    startTask(&DictationFlow::startupTask);

    // Queued twice over, as before: the store emits from the event loop, and the reaction runs
    // after whatever that turn of the loop does.
    connect(
        &m_c.authStore, &AuthStore::sessionReplaced, this,
        [this](const QString& reason) {
            QMetaObject::invokeMethod(
                this, [this, reason] { detach(forcedLogout(QPointer<DictationFlow>(this), reason)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    connect(
        &m_c.authStore, &AuthStore::loginStateDidChange, this,
        [this] { startTask(&DictationFlow::loginStateChanged); }, Qt::QueuedConnection);
}

DictationFlow::~DictationFlow()
{
    if (m_c.audioRecorder.onMaxDurationReached)
        m_c.audioRecorder.onMaxDurationReached = nullptr;
}

MemoryEditObserver& DictationFlow::memoryEditObserver()
{
    if (!m_memoryEditObserver) {
        m_memoryEditObserver = std::make_unique<MemoryEditObserver>(m_c.focusedTextReader, m_c.clock);
        QPointer<DictationFlow> self(this);
        m_memoryEditObserver->onFinalEdit = [self](const QString& ours, const QString& userFinal) {
            if (!self)
                return;
            MemorySyncManager& sync = self->m_c.memorySync;
            if (sync.store()->observe(ours, userFinal) == MemoryEngine::ObserveEvent::learned)
                sync.notifyLearned();
        };
    }
    return *m_memoryEditObserver;
}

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
    // Monitors installed without trust see nothing; a loss of trust only updates the field.
    if (trusted)
        m_c.hotkeyManager.setupMonitors();
}

void DictationFlow::ensureMicrophoneAccess()
{
    if (m_c.microphoneAccess.status() == MicrophoneAccess::Status::notDetermined)
        askForMicrophone(&m_c.microphoneAccess);
}

// ---------------------------------------------------------------------------------------------
// Shortcut actions

void DictationFlow::setupHotkeyCallbacks()
{
    HotkeyManager& hotkeys = m_c.hotkeyManager;
    QPointer<DictationFlow> self(this);
    const auto action = [self](QCoro::Task<void> (*run)(QPointer<DictationFlow>)) {
        return [self, run] {
            if (self)
                self->startTask(run);
        };
    };
    hotkeys.onTranscribeToggle = action(&DictationFlow::transcribeToggle);
    hotkeys.onTranslateToggle = action(&DictationFlow::translateToggle);
    hotkeys.onAIRewrite = action(&DictationFlow::aiRewritePress);
    // The shortcut manager times the hold as the keys arrive.
    hotkeys.onAIRewritePressUp = [self] {
        if (!self)
            return;
        // A release whose press was not timed counts as the end of a hold.
        const auto heldFor = self->m_c.hotkeyManager.aiRewriteHeldFor();
        const bool held = !heldFor || *heldFor >= rewriteHoldThreshold;
        QMetaObject::invokeMethod(
            self.data(),
            [self, held] {
                if (self)
                    self->aiRewriteRelease(held);
            },
            Qt::QueuedConnection);
    };
    hotkeys.onChat = action(&DictationFlow::chatToggle);
    hotkeys.onTranscribePressDown = action(&DictationFlow::pushToTalkPress);
    hotkeys.onTranscribePressUp = action(&DictationFlow::pushToTalkRelease);
}

void DictationFlow::startTask(QCoro::Task<void> (*action)(QPointer<DictationFlow>))
{
    QMetaObject::invokeMethod(
        this, [this, action] { detach(action(QPointer<DictationFlow>(this))); }, Qt::QueuedConnection);
}

void DictationFlow::runStopAction()
{
    if (m_processingTask)
        m_processingTask->cancel();
    const CancellationToken token;
    m_processingTask = token;
    QMetaObject::invokeMethod(
        this, [this, token] { detach(stopAndProcess(token)); }, Qt::QueuedConnection);
}

QCoro::Task<void> DictationFlow::transcribeToggle(QPointer<DictationFlow> self)
{
    return toggle(self, RecordingMode::transcribe);
}

QCoro::Task<void> DictationFlow::translateToggle(QPointer<DictationFlow> self)
{
    return toggle(self, RecordingMode::translate);
}

QCoro::Task<void> DictationFlow::toggle(QPointer<DictationFlow> self, RecordingMode mode)
{
    if (!self)
        co_return;
    if (self->m_c.state.isProcessing()) {
        self->cancelProcessing();
        co_return;
    }
    if (self->m_c.state.isRecording()) {
        // The recording keeps the mode it was started in.
        self->runStopAction();
        co_return;
    }
    self->m_c.state.setRecordingMode(mode);
    co_await self->startRecording();
}

QCoro::Task<void> DictationFlow::pushToTalkPress(QPointer<DictationFlow> self)
{
    if (!self || self->m_c.state.isRecording() || self->m_c.state.isProcessing())
        co_return;
    self->m_c.state.setRecordingMode(RecordingMode::transcribe);
    co_await self->startRecording();
}

QCoro::Task<void> DictationFlow::pushToTalkRelease(QPointer<DictationFlow> self)
{
    if (self && self->m_c.state.isRecording())
        self->runStopAction();
    co_return;
}

QCoro::Task<void> DictationFlow::aiRewritePress(QPointer<DictationFlow> self)
{
    if (!self)
        co_return;
    if (self->m_c.state.isRecording() && self->m_c.state.recordingMode() == RecordingMode::transcribe)
        self->cancelRecording();
    if (self->m_c.state.isProcessing())
        self->cancelProcessing();
    if (self->m_c.state.isRecording() && self->m_c.state.recordingMode() == RecordingMode::aiRewrite) {
        // The press after a tap ends the recording the tap started; a held key changes nothing.
        if (std::exchange(self->m_rewriteLatched, false))
            self->runStopAction();
        co_return;
    }
    self->m_rewriteLatched = false;
    self->m_rewriteStopOnStart = false;
    self->m_rewriteStarting = true;
    co_await self->startAIRewrite();
    if (!self)
        co_return;
    self->m_rewriteStarting = false;
    if (std::exchange(self->m_rewriteStopOnStart, false) && self->m_c.state.isRecording() &&
        self->m_c.state.recordingMode() == RecordingMode::aiRewrite)
        self->runStopAction();
}

void DictationFlow::aiRewriteRelease(bool held)
{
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

QCoro::Task<void> DictationFlow::chatToggle(QPointer<DictationFlow> self)
{
    // Reads and changes no dictation state: a recording or a processing goes on.
    if (!self)
        co_return;
    ChatWindowController& chat = self->m_c.chatWindowController;
    if (QWidget* window = chat.window(); window && window->isVisible()) {
        chat.close();
        co_return;
    }
    const std::optional<QString> selection = co_await self->m_c.textInserter.copySelectedText();
    if (!self)
        co_return;
    const QString quote = selection ? selection->trimmed() : QString();
    chat.show(quote.isEmpty() ? std::nullopt : std::optional<QString>(quote));
}

QCoro::Task<void> DictationFlow::startAIRewrite()
{
    QPointer<DictationFlow> self(this);
    const std::optional<QString> selection = co_await m_c.textInserter.copySelectedText();
    if (!self)
        co_return;
    // Not trimmed: a selection of spaces is still a selection.
    if (selection && !selection->isEmpty()) {
        m_c.state.setSelectedTextForRewrite(*selection);
        m_c.state.setRecordingMode(RecordingMode::aiRewrite);
        co_await startRecording();
        co_return;
    }
    m_c.state.setLastError(loc(QStringLiteral("未选中文字。请先选中文字，再按 %1。"))
                               .arg(m_c.settings.aiRewriteShortcut().displayString()));
}

// ---------------------------------------------------------------------------------------------
// The dictation flow

QCoro::Task<void> DictationFlow::startRecording()
{
    if (m_c.state.isRecording() || m_c.state.isProcessing())
        co_return;
    // While the keyring has not answered yet (it may be prompting) the recording starts: its
    // upload waits for the token, and the start-up opens the sign-in when there is none.
    if (!hasSessionToken() && !m_c.authStore.isKeyringPending()) {
        m_c.loginWindowController.show();
        co_return;
    }
    if (!m_c.accessibilityTrust.isTrusted()) {
        detach(m_c.accessibilityAlert.present());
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
    // The edit of the previous insertion ends here, read before this dictation can paste anything
    // into the same field.
    if (m_memoryEditObserver)
        m_memoryEditObserver->finishTrackingWithFreshRead();
    // The recording is live; what follows waits for the next turn of the event loop.
    QMetaObject::invokeMethod(this, &DictationFlow::prepareWhileRecording, Qt::QueuedConnection);
    qCInfo(lcFlow) << "Recording started:" << m_c.state.recordingMode();
    m_c.state.setIsRecording(true);
    m_c.state.setRecordingStartTime(m_c.clock.now());
    m_c.state.setLastError(std::nullopt);
    m_c.state.setLastNotice(std::nullopt);
    m_c.state.setPartialTranscription(QString());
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
        m_c.state.setLastError(loc(QStringLiteral("No recording to process")));
        m_c.state.setIsRecording(false);
        m_c.state.setRecordingStartTime(std::nullopt);
        co_return;
    }
    const QString path = *recording;

    const QFileInfo file(path);
    if (!file.exists() || file.size() < minimumRecordingBytes) {
        m_c.state.setLastNotice(loc(QStringLiteral("Recording too short. Please speak for longer.")));
        AudioRecorder::cleanupRecording(path);
        m_c.state.setIsRecording(false);
        m_c.state.setRecordingStartTime(std::nullopt);
        co_return;
    }
    if (recorder.maxLevelDuringRecording() < AudioRecorder::silenceThreshold) {
        m_c.state.setLastNotice(
            loc(QStringLiteral("No speech detected. Check that the correct microphone is selected "
                               "in System Settings → Sound → Input.")));
        AudioRecorder::cleanupRecording(path);
        m_c.state.setIsRecording(false);
        m_c.state.setRecordingStartTime(std::nullopt);
        co_return;
    }

    qCInfo(lcFlow, "Recording stopped: %lld bytes", file.size());
    // The upload goes out before the state below changes: what observes it (the panel) redraws
    // while the request is on its way. The task runs until it waits for the reply; what it throws
    // comes with its result.
    QCoro::Task<QString> transcription = m_c.qwenASRService.transcribe(path, token);
    m_c.state.setIsRecording(false);
    m_c.state.setRecordingStartTime(std::nullopt);
    m_c.state.setIsProcessing(true);
    m_c.state.setProcessingProgress(0);
    m_c.state.setPartialTranscription(QString());
    m_c.state.setProcessingStage(loc(QStringLiteral("Thinking...")));
    m_c.state.setProcessingProgress(0.3);

    const quint64 generation = m_flowGeneration;
    QPointer<DictationFlow> self(this);
    // After every wait: the state may be gone, or a new flow may have begun since this run was
    // cancelled; such a run leaves everything to the new flow.
    const auto resumed = [&self, generation] {
        if (!self || self->isSuperseded(generation))
            throw CancellationError();
    };

    std::exception_ptr failure;
    try {
        // The user's clipboard is read while the service works, not on the way to the paste.
        m_c.textInserter.prepareInsertion();
        QString text = co_await std::move(transcription);
        resumed();
        m_c.state.setProcessingProgress(0.7);
        text = m_c.memorySync.store()->apply(text);

        text = text.remove(bracketPattern()).trimmed();
        if (text.isEmpty())
            throw QwenASRError(QwenASRError::Kind::emptyRecording);

        if (m_c.settings.enhancementEnabled()) {
            m_c.state.setProcessingProgress(0.75);
            text = co_await m_c.enhancementService.enhance(text, token);
            resumed();
        }
        m_c.state.setProcessingProgress(0.9);

        switch (m_c.state.recordingMode()) {
        case RecordingMode::transcribe:
            token.throwIfCancelled();
            break;
        case RecordingMode::translate:
            token.throwIfCancelled();
            m_c.state.setProcessingStage(loc(QStringLiteral("Translating...")));
            text = co_await m_c.aiService.translate(text, m_c.settings.translateTargetLanguage(), token);
            resumed();
            m_c.state.setProcessingProgress(0.95);
            token.throwIfCancelled();
            break;
        case RecordingMode::aiRewrite:
            token.throwIfCancelled();
            m_c.state.setProcessingStage(loc(QStringLiteral("AI Processing...")));
            text = co_await m_c.aiService.rewrite(m_c.state.selectedTextForRewrite(), text, token);
            resumed();
            m_c.state.setProcessingProgress(0.95);
            token.throwIfCancelled();
            break;
        }

        if (m_c.settings.previewBeforeInsert()) {
            m_c.state.setProcessingStage(loc(QStringLiteral("Ready to apply")));
            m_c.state.setPartialTranscription(text);
            m_c.state.setProcessingProgress(1.0);
            m_c.state.setIsProcessing(false);
            m_c.state.setLastError(std::nullopt);
            m_c.state.setLastNotice(std::nullopt);
            AudioRecorder::cleanupRecording(path);
            co_return;
        }

        // A read of the previous edit still unanswered must not see this paste: report it as
        // last read.
        if (m_memoryEditObserver)
            m_memoryEditObserver->finishTracking();
        m_c.state.setProcessingProgress(0.95);
        co_await m_c.textInserter.insert(text, token);
        resumed();

        qCInfo(lcFlow) << "Inserted:" << m_c.state.recordingMode();
        m_c.history.save(text, true);
        if (m_c.state.recordingMode() != RecordingMode::aiRewrite)
            memoryEditObserver().startTracking(text);
        m_c.state.setProcessingProgress(1.0);
        NotificationCenter::shared().post(
            kovaFlowCompleted, nullptr,
            {{QStringLiteral("mode"), QVariant::fromValue(m_c.state.recordingMode())}});
        m_c.state.setLastError(std::nullopt);
        m_c.state.setLastNotice(std::nullopt);
        m_c.state.setIsProcessing(false);
        m_c.state.setProcessingStage(QString());
        m_c.state.setProcessingProgress(0);
        m_c.state.setPartialTranscription(QString());
        m_c.state.setRecordingMode(RecordingMode::transcribe);
        if (m_c.settings.showFloatingWindow())
            scheduleConditionalHide(hideDelayAfterSuccess);
        AudioRecorder::cleanupRecording(path);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    if (!self || isSuperseded(generation)) {
        // Only the recording is this run's own now.
        AudioRecorder::cleanupRecording(path);
        co_return;
    }
    if (holds<CancellationError>(failure)) {
        // cancelProcessing() has already ended the processing state and set its notice.
        m_c.state.setRecordingMode(RecordingMode::transcribe);
        AudioRecorder::cleanupRecording(path);
        co_return;
    }
    qCInfo(lcFlow, "Processing failed: %s", qPrintable(failureKind(failure)));
    if (isMissingPermission(failure))
        detach(m_c.accessibilityAlert.present());
    if (isSoftFailure(failure))
        m_c.state.setLastNotice(describe(failure));
    else
        m_c.state.setLastError(describe(failure));
    m_c.state.setIsProcessing(false);
    m_c.state.setProcessingStage(QString());
    m_c.state.setProcessingProgress(0);
    m_c.state.setRecordingMode(RecordingMode::transcribe);
    if (m_c.settings.showFloatingWindow())
        scheduleConditionalHide(hideDelayAfterError);
    AudioRecorder::cleanupRecording(path);
}

void DictationFlow::prepareWhileRecording()
{
    if (!m_c.state.isRecording())
        return;
    // The upload at the stop finds its connection open.
    if (auto* service = Installed<ServiceConnection>::find())
        service->connectAhead();
    // The user's clipboard is read now, not while the service works: at the stop only a clipboard
    // changed meanwhile is read again.
    m_c.textInserter.prepareInsertion();
}

void DictationFlow::cancelRecording()
{
    m_c.audioRecorder.cancelRecording();
    m_c.state.setIsRecording(false);
    m_c.state.setRecordingStartTime(std::nullopt);
    m_c.state.setPartialTranscription(QString());
    m_c.state.setRecordingMode(RecordingMode::transcribe);
}

void DictationFlow::cancelProcessing()
{
    if (m_processingTask) {
        m_processingTask->cancel();
        m_processingTask.reset();
    }
    m_c.state.setIsProcessing(false);
    m_c.state.setProcessingStage(QString());
    m_c.state.setProcessingProgress(0);
    m_c.state.setPartialTranscription(QString());
    m_c.state.setLastError(std::nullopt);
    m_c.state.setLastNotice(loc(QStringLiteral("Processing cancelled")));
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

// ---------------------------------------------------------------------------------------------
// Start-up, sign-in and forced logout

bool DictationFlow::hasSessionToken() const
{
    return m_c.authStore.readSecret(AuthStore::jwtAccount).has_value();
}

void DictationFlow::bindSignedInAccount()
{
    // The pull runs on its own; start-up and sign-in never wait for it.
    QPointer<SettingsSync> sync(&m_c.settingsSync);
    QMetaObject::invokeMethod(
        this,
        [sync] {
            if (sync)
                detach(sync->pullFromServer());
        },
        Qt::QueuedConnection);
    if (const auto& user = m_c.authStore.user()) {
        m_c.chatStore.setCurrentUser(user->id);
        QPointer<ChatSessionsStore> chatStore(&m_c.chatStore);
        QMetaObject::invokeMethod(
            this,
            [chatStore] {
                if (chatStore)
                    detach(chatStore->pullFromServer());
            },
            Qt::QueuedConnection);
        m_c.memorySync.setCurrentUser(user->id);
    }
    m_c.memorySync.start();
}

QCoro::Task<void> DictationFlow::startupTask(QPointer<DictationFlow> self)
{
    if (!self)
        co_return;
    // Signed in or not is known once the keyring has answered; the flow works meanwhile.
    QPointer<AuthStore> auth(&self->m_c.authStore);
    co_await auth->secretWhenKnown();
    if (!self || !auth)
        co_return;
    if (!self->hasSessionToken()) {
        self->m_c.loginWindowController.show();
        co_return;
    }
    self->bindSignedInAccount();
    if (!self->m_c.settings.hasCompletedSetup())
        self->m_c.mainWindowController.showWizard();
}

QCoro::Task<void> DictationFlow::loginStateChanged(QPointer<DictationFlow> self)
{
    if (!self || !self->hasSessionToken())
        co_return; // a logout: the account store and the window that asked handle it
    self->bindSignedInAccount();
    if (self->m_c.settings.hasCompletedSetup())
        self->m_c.mainWindowController.show();
    else
        self->m_c.mainWindowController.showWizard();
}

QCoro::Task<void> DictationFlow::forcedLogout(QPointer<DictationFlow> self, QString reason)
{
    if (!self)
        co_return;
    // The collaborators outlive the flow; keep what the steps after the alert need.
    const Collaborators c = self->m_c;

    self->cancelRecording();
    const LogoutTexts texts = logoutTexts(reason);
    self->m_c.state.setLastError(loc(texts.message));
    c.mainWindowController.close();
    c.mainWindowController.closeWizard();

    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.title = loc(texts.title);
    alert.text = loc(texts.message);
    alert.buttons = {loc(QStringLiteral("好"))};
    co_await c.alertPresenter.present(alert);

    c.loginWindowController.show();
    if (self)
        c.memorySync.stop();
    if (self) {
        // Reports an edit that is still being watched, as it stands now, then stops watching.
        MemoryEditObserver& observer = self->memoryEditObserver();
        observer.finishTracking();
        observer.teardown();
    }
    c.chatStore.setCurrentUser(std::nullopt);
    if (self)
        c.memorySync.setCurrentUser(std::nullopt);
}
