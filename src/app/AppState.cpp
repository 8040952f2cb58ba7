/*
 * Holds the dictation state the interface shows and runs the dictation flow. Shortcuts queue tasks
 * that start a recording, stop it and pass it through recognition, the memory store, optional
 * enhancement and translation or rewrite, then insert the text or leave it for preview. Each
 * setter emits its change signal only when the value differs. A generation counter and a
 * cancellation token let a newer flow or cancelProcessing() take over from a run that is still
 * waiting. The state also polls Accessibility trust, handles start-up, sign-in and forced logout,
 * and schedules hiding of the floating panel.
 */
#include "app/AppState.h"

#include "app/AccessibilityAlertPresenter.h"
#include "app/AudioRecorder.h"
#include "app/HotkeyManager.h"
#include "app/L10n.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "app/Settings.h"
#include "app/SoundCue.h"
#include "app/TextInserter.h"
#include "app/TextInsertionError.h"
#include "app/TranscriptionHistory.h"
#include "memory/MemoryEditObserver.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingWindowManager.h"
#include "platform/AccessibilityTrust.h"
#include "platform/AlertPresenter.h"
#include "platform/Clock.h"
#include "platform/MicrophoneAccess.h"
#include "platform/NotificationCenter.h"
#include "service/AIService.h"
#include "service/AuthStore.h"
#include "service/EnhancementService.h"
#include "service/KovaAPIError.h"
#include "service/QwenASRService.h"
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
    // Rethrowing the stored exception lets the catch clauses match its dynamic type; anything not
    // listed counts as a hard error.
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
    // The program's own description is tried first, then what(); an empty text from either falls
    // through to the generic message rather than showing a blank error.
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& e) {
        const QString text = e.description();
        if (!text.isEmpty())
            return text;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (!text.isEmpty())
            return text;
    } catch (...) {
    }
    return loc(QStringLiteral("Something went wrong. Please try again."));
}

template <class E> bool holds(const std::exception_ptr& error)
{
    // Tests the exception's type by rethrowing it, so a subclass of E also counts.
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
    // Any exception is swallowed, so a failure is lost unless the task reports it itself.
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<void> askForMicrophone(MicrophoneAccess* microphone)
{
    // A failure of the request is ignored here and its result is not used.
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
    // The texts are returned untranslated; forcedLogout wraps each in loc() where it uses them,
    // and an unknown reason gets the generic text.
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

// Built without collaborators: only trust polling runs, and the accessors return null because m_c
// stays empty.
AppState::AppState(Clock& clock, AccessibilityTrust& accessibilityTrust, QObject* parent)
    : QObject(parent), m_clock(clock), m_accessibilityTrust(accessibilityTrust)
{
    m_hasAccessibilityNow = m_accessibilityTrust.isTrusted();
    startAccessibilityPolling();
}

AppState::AppState(const Collaborators& collaborators, QObject* parent)
    : QObject(parent), m_clock(collaborators.clock), m_accessibilityTrust(collaborators.accessibilityTrust),
      m_c(std::make_unique<Collaborators>(collaborators))
{
    // Trust is read once synchronously, so the field is right before the first poll tick.
    m_hasAccessibilityNow = m_accessibilityTrust.isTrusted();
    setupHotkeyCallbacks();
    m_c->hotkeyManager.setupMonitors();
    m_c->mainWindowController.setHotkeyManager(&m_c->hotkeyManager);
    m_c->mainWindowController.setAppState(this);
    QPointer<AppState> self(this);
    // The callback holds the state weakly: after destruction it does nothing, and otherwise it
    // posts a notice and stops the recording as a normal stop would.
    m_c->audioRecorder.onMaxDurationReached = [self] {
        if (!self)
            return;
        self->setLastNotice(loc(QStringLiteral("已达单次最长录音时长（5 分钟），自动结束并开始转写。")));
        self->runStopAction();
    };
    ensureMicrophoneAccess();
    startAccessibilityPolling();
    // Start-up is queued, so it runs after the constructor has returned and the observers below
    // are registered.
    startTask(&AppState::startupTask);

    NotificationCenter::shared().addObserver(
        AuthStore::sessionReplaced, this,
        [this](const Notification& notification) {
            const QVariant value = notification.userInfo.value(QStringLiteral("reason"));
            // A reason that is missing or not a string becomes "tokenInvalid", which logoutTexts
            // maps to the generic invalid-sign-in text.
            const QString reason =
                value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("tokenInvalid");
            QMetaObject::invokeMethod(
                this, [this, reason] { detach(forcedLogout(QPointer<AppState>(this), reason)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    NotificationCenter::shared().addObserver(
        AuthStore::loginStateDidChange, this,
        [this](const Notification&) { startTask(&AppState::loginStateChanged); }, Qt::QueuedConnection);
}

AppState::~AppState()
{
    NotificationCenter::shared().removeObservers(this);
    // The recorder outlives the state, so its callback is cleared here.
    if (m_c && m_c->audioRecorder.onMaxDurationReached)
        m_c->audioRecorder.onMaxDurationReached = nullptr;
}

Settings* AppState::settings() const
{
    // Each accessor returns null for a state built without collaborators.
    return m_c ? &m_c->settings : nullptr;
}

AudioRecorder* AppState::audioRecorder() const
{
    return m_c ? &m_c->audioRecorder : nullptr;
}

TextInserter* AppState::textInserter() const
{
    return m_c ? &m_c->textInserter : nullptr;
}

HotkeyManager* AppState::hotkeyManager() const
{
    return m_c ? &m_c->hotkeyManager : nullptr;
}

FloatingWindowManager* AppState::floatingWindowManager() const
{
    return m_c ? &m_c->floatingWindowManager : nullptr;
}

MemoryEditObserver* AppState::memoryEditObserver()
{
    if (!m_c)
        return nullptr;
    // Created on first use and then reused; its final-edit callback feeds the user's correction to
    // the memory store and announces only the edits the store reports as learned.
    if (!m_memoryEditObserver) {
        m_memoryEditObserver = std::make_unique<MemoryEditObserver>(m_c->focusedTextReader, m_clock);
        QPointer<AppState> self(this);
        m_memoryEditObserver->onFinalEdit = [self](const QString& ours, const QString& userFinal) {
            if (!self)
                return;
            MemorySyncManager& sync = self->m_c->memorySync;
            if (sync.store()->observe(ours, userFinal) == MemoryEngine::ObserveEvent::learned)
                sync.notifyLearned();
        };
    }
    return m_memoryEditObserver.get();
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
    // Clamped before comparing, so setting 1.4 after 1.0 stores 1.0 again and emits nothing.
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

namespace {
// QString() == QString("") in Qt, so "none" and "empty text" are compared explicitly.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two empty optionals are equal; an empty optional and an empty string are not, so clearing a
    // message that was empty text still emits.
    return a.has_value() == b.has_value() && (!a || *a == *b);
}
} // namespace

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

void AppState::startAccessibilityPolling()
{
    m_accessibilityTimer = m_clock.repeating(accessibilityPollInterval, this, [this] {
        const bool trusted = m_accessibilityTrust.isTrusted();
        // Applied after the tick, like any other main-thread task.
        QMetaObject::invokeMethod(
            this, [this, trusted] { applyAccessibilityTrust(trusted); }, Qt::QueuedConnection);
    });
}

void AppState::applyAccessibilityTrust(bool trusted)
{
    // Only a change is applied, so the monitors are reinstalled once per gain of trust, not on
    // every tick.
    if (m_hasAccessibilityNow == trusted)
        return;
    m_hasAccessibilityNow = trusted;
    Q_EMIT hasAccessibilityNowChanged(trusted);
    // Monitors installed without trust see nothing; a loss of trust only updates the field.
    if (trusted && m_c)
        m_c->hotkeyManager.setupMonitors();
}

void AppState::ensureMicrophoneAccess()
{
    // Only an undetermined status asks; a granted or denied one is left as it is.
    if (m_c->microphoneAccess.status() == MicrophoneAccess::Status::notDetermined)
        askForMicrophone(&m_c->microphoneAccess);
}

// ---------------------------------------------------------------------------------------------
// Shortcut actions

void AppState::setupHotkeyCallbacks()
{
    HotkeyManager& hotkeys = m_c->hotkeyManager;
    QPointer<AppState> self(this);
    // Builds a callback that queues one of the static task functions; the QPointer makes a
    // shortcut fired after the state's destruction do nothing.
    const auto action = [self](QCoro::Task<void> (*run)(QPointer<AppState>)) {
        return [self, run] {
            if (self)
                self->startTask(run);
        };
    };
    hotkeys.onTranscribeToggle = action(&AppState::transcribeToggle);
    hotkeys.onTranslateToggle = action(&AppState::translateToggle);
    hotkeys.onAIRewrite = action(&AppState::aiRewritePress);
    hotkeys.onAIRewritePressUp = action(&AppState::aiRewriteRelease);
    // The chat window arrives with the chat; until then its shortcut does nothing.
    hotkeys.onChat = nullptr;
    hotkeys.onTranscribePressDown = action(&AppState::pushToTalkPress);
    hotkeys.onTranscribePressUp = action(&AppState::pushToTalkRelease);
}

void AppState::startTask(QCoro::Task<void> (*action)(QPointer<AppState>))
{
    // The static task functions take a QPointer so that each can check whether the state still
    // exists.
    QMetaObject::invokeMethod(
        this, [this, action] { detach(action(QPointer<AppState>(this))); }, Qt::QueuedConnection);
}

void AppState::runStopAction()
{
    // A new stop cancels the token of any earlier processing or stop, so at most one stop run
    // holds a live token; a stop cancelled before it starts returns without touching the
    // recording.
    if (m_processingTask)
        m_processingTask->cancel();
    const CancellationToken token;
    m_processingTask = token;
    QMetaObject::invokeMethod(
        this, [this, token] { detach(stopAndProcess(token)); }, Qt::QueuedConnection);
}

QCoro::Task<void> AppState::transcribeToggle(QPointer<AppState> self)
{
    return toggle(self, RecordingMode::transcribe);
}

QCoro::Task<void> AppState::translateToggle(QPointer<AppState> self)
{
    return toggle(self, RecordingMode::translate);
}

QCoro::Task<void> AppState::toggle(QPointer<AppState> self, RecordingMode mode)
{
    if (!self)
        co_return;
    // While processing, the shortcut cancels it; while recording, it stops the recording in its
    // original mode; only an idle state starts a recording in the requested mode.
    if (self->m_isProcessing) {
        self->cancelProcessing();
        co_return;
    }
    if (self->m_isRecording) {
        // The recording keeps the mode it was started in.
        self->runStopAction();
        co_return;
    }
    self->setRecordingMode(mode);
    co_await self->startRecording();
}

QCoro::Task<void> AppState::pushToTalkPress(QPointer<AppState> self)
{
    // Push-to-talk ignores a press while anything runs, so a held key never cancels processing the
    // way a toggle does.
    if (!self || self->m_isRecording || self->m_isProcessing)
        co_return;
    self->setRecordingMode(RecordingMode::transcribe);
    co_await self->startRecording();
}

QCoro::Task<void> AppState::pushToTalkRelease(QPointer<AppState> self)
{
    if (self && self->m_isRecording)
        self->runStopAction();
    co_return;
}

QCoro::Task<void> AppState::aiRewritePress(QPointer<AppState> self)
{
    if (!self)
        co_return;
    // A transcription recording is discarded and processing cancelled so the rewrite takes over; a
    // rewrite already recording is left alone.
    if (self->m_isRecording && self->m_recordingMode == RecordingMode::transcribe)
        self->cancelRecording();
    if (self->m_isProcessing)
        self->cancelProcessing();
    if (self->m_isRecording && self->m_recordingMode == RecordingMode::aiRewrite)
        co_return;
    co_await self->startAIRewrite();
}

QCoro::Task<void> AppState::aiRewriteRelease(QPointer<AppState> self)
{
    if (self && self->m_isRecording && self->m_recordingMode == RecordingMode::aiRewrite)
        self->runStopAction();
    co_return;
}

QCoro::Task<void> AppState::startAIRewrite()
{
    if (!m_c)
        co_return;
    QPointer<AppState> self(this);
    // The state may be destroyed while the selection is copied, hence the check against self after
    // the wait.
    const std::optional<QString> selection = co_await m_c->textInserter.copySelectedText();
    if (!self)
        co_return;
    // Not trimmed: a selection of spaces is still a selection.
    if (selection && !selection->isEmpty()) {
        setSelectedTextForRewrite(*selection);
        setRecordingMode(RecordingMode::aiRewrite);
        co_await startRecording();
        co_return;
    }
    setLastError(loc(QStringLiteral("未选中文字。请先选中文字，再按 %1。"))
                     .arg(m_c->settings.aiRewriteShortcut().displayString()));
}

// ---------------------------------------------------------------------------------------------
// The dictation flow

QCoro::Task<void> AppState::startRecording()
{
    // Guards in order: something already running, no stored session token (opens the login
    // window), no Accessibility trust (shows the throttled alert); each returns without recording.
    if (!m_c || m_isRecording || m_isProcessing)
        co_return;
    if (!hasSessionToken()) {
        m_c->loginWindowController.show();
        co_return;
    }
    if (!m_accessibilityTrust.isTrusted()) {
        detach(m_c->accessibilityAlert.present());
        co_return;
    }
    // A recorder that fails to start leaves its description as the error and still shows the panel
    // so the error is visible, without entering the recording state.
    try {
        m_c->audioRecorder.startRecording();
    } catch (const DescribedError& e) {
        setLastError(e.description());
        if (m_c->settings.showFloatingWindow())
            m_c->floatingWindowManager.show(*this);
        co_return;
    }
    // The generation is raised only when a recording really starts; a processing run compares the
    // generation it captured through isSuperseded().
    ++m_flowGeneration;
    setIsRecording(true);
    setRecordingStartTime(m_clock.now());
    setLastError(std::nullopt);
    setLastNotice(std::nullopt);
    setPartialTranscription(QString());
    SoundCue::play(SoundCue::Cue::recordingStart, m_c->soundPlayer);
    if (m_c->settings.showFloatingWindow())
        m_c->floatingWindowManager.show(*this);
}

QCoro::Task<void> AppState::stopAndProcess(CancellationToken token)
{
    if (!m_c || !m_isRecording)
        co_return;
    // A stop replaced by a newer one before it began leaves the recording to the newer one;
    // entering processing here would leave nobody to end it.
    if (token.isCancelled())
        co_return;
    // The stop cue plays before the file is checked, so short or silent recordings also get it.
    SoundCue::play(SoundCue::Cue::recordingStop, m_c->soundPlayer);

    AudioRecorder& recorder = m_c->audioRecorder;
    const std::optional<QString> recording = recorder.stopRecording();
    // Three outcomes leave without processing: no recording path (error), a missing or too small
    // file (notice) and a peak level below the silence threshold (notice); each ends the recording
    // state, and the last two delete the file.
    if (!recording) {
        setLastError(loc(QStringLiteral("No recording to process")));
        setIsRecording(false);
        setRecordingStartTime(std::nullopt);
        co_return;
    }
    const QString path = *recording;

    const QFileInfo file(path);
    if (!file.exists() || file.size() < minimumRecordingBytes) {
        setLastNotice(loc(QStringLiteral("Recording too short. Please speak for longer.")));
        deleteRecording(path);
        setIsRecording(false);
        setRecordingStartTime(std::nullopt);
        co_return;
    }
    if (recorder.maxLevelDuringRecording() < AudioRecorder::silenceThreshold) {
        setLastNotice(loc(QStringLiteral("No speech detected. Check that the correct microphone is selected "
                                         "in System Settings → Sound → Input.")));
        deleteRecording(path);
        setIsRecording(false);
        setRecordingStartTime(std::nullopt);
        co_return;
    }

    setIsRecording(false);
    setRecordingStartTime(std::nullopt);
    setIsProcessing(true);
    // Progress goes to 0 and then to 0.3; after a preview left it at 1.0, listeners see the drop
    // to 0 before the first stage.
    setProcessingProgress(0);
    setPartialTranscription(QString());
    setProcessingStage(loc(QStringLiteral("Thinking...")));
    setProcessingProgress(0.3);

    const quint64 generation = m_flowGeneration;
    QPointer<AppState> self(this);
    // After every wait: the state may be gone, or a new flow may have begun since this run was
    // cancelled; such a run leaves everything to the new flow.
    const auto resumed = [&self, generation] {
        if (!self || self->isSuperseded(generation))
            throw CancellationError();
    };

    std::exception_ptr failure;
    try {
        QString text = co_await m_c->qwenASRService.transcribe(path, token);
        resumed();
        setProcessingProgress(0.7);
        // The memory store's apply step runs on the raw transcript, before brackets are stripped
        // and before enhancement.
        text = m_c->memorySync.store()->apply(text);

        // Removes every bracketed run and then trims: "[noise] hello [x]" becomes " hello " and
        // then "hello"; a transcript made only of bracketed runs becomes empty and is reported as
        // an empty recording.
        text = text.remove(bracketPattern()).trimmed();
        if (text.isEmpty())
            throw QwenASRError(QwenASRError::Kind::emptyRecording);

        if (m_c->settings.enhancementEnabled()) {
            setProcessingProgress(0.75);
            text = co_await m_c->enhancementService.enhance(text, token);
            resumed();
        }
        setProcessingProgress(0.9);

        // Translation and rewrite check the token before and after their own wait, so a cancel
        // during either stops before insertion.
        switch (m_recordingMode) {
        case RecordingMode::transcribe:
            token.throwIfCancelled();
            break;
        case RecordingMode::translate:
            token.throwIfCancelled();
            setProcessingStage(loc(QStringLiteral("Translating...")));
            text = co_await m_c->aiService.translate(text, m_c->settings.translateTargetLanguage(), token);
            resumed();
            setProcessingProgress(0.95);
            token.throwIfCancelled();
            break;
        case RecordingMode::aiRewrite:
            token.throwIfCancelled();
            setProcessingStage(loc(QStringLiteral("AI Processing...")));
            text = co_await m_c->aiService.rewrite(m_selectedTextForRewrite, text, token);
            resumed();
            setProcessingProgress(0.95);
            token.throwIfCancelled();
            break;
        }

        // With preview on, the text is left in partialTranscription and nothing is inserted, saved
        // or tracked; the recording mode is kept.
        if (m_c->settings.previewBeforeInsert()) {
            setProcessingStage(loc(QStringLiteral("Ready to apply")));
            setPartialTranscription(text);
            setProcessingProgress(1.0);
            setIsProcessing(false);
            setLastError(std::nullopt);
            setLastNotice(std::nullopt);
            deleteRecording(path);
            co_return;
        }

        setProcessingProgress(0.95);
        co_await m_c->textInserter.insert(text, token);
        resumed();

        m_c->history.save(text, true);
        // Rewrites are not tracked for later edits; only transcription and translation results
        // start the memory edit observer.
        if (m_recordingMode != RecordingMode::aiRewrite)
            memoryEditObserver()->startTracking(text);
        setProcessingProgress(1.0);
        // The completion notice carries the mode before it is reset to transcribe a few lines
        // below.
        NotificationCenter::shared().post(kovaFlowCompleted, nullptr,
                                          {{QStringLiteral("mode"), QVariant::fromValue(m_recordingMode)}});
        setLastError(std::nullopt);
        setLastNotice(std::nullopt);
        setIsProcessing(false);
        setProcessingStage(QString());
        setProcessingProgress(0);
        setPartialTranscription(QString());
        setRecordingMode(RecordingMode::transcribe);
        if (m_c->settings.showFloatingWindow())
            scheduleConditionalHide(hideDelayAfterSuccess);
        deleteRecording(path);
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
        setRecordingMode(RecordingMode::transcribe);
        deleteRecording(path);
        co_return;
    }
    // A missing-permission failure shows the throttled Accessibility alert in addition to the
    // error text.
    if (isMissingPermission(failure))
        detach(m_c->accessibilityAlert.present());
    // The empty text raised above counts as soft, so a transcript of only bracketed runs ends with
    // a notice, not an error.
    if (isSoftFailure(failure))
        setLastNotice(describe(failure));
    else
        setLastError(describe(failure));
    setIsProcessing(false);
    setProcessingStage(QString());
    setProcessingProgress(0);
    setRecordingMode(RecordingMode::transcribe);
    if (m_c->settings.showFloatingWindow())
        scheduleConditionalHide(hideDelayAfterError);
    deleteRecording(path);
}

void AppState::cancelRecording()
{
    if (!m_c)
        return;
    // Discards the recording without processing; the mode is reset so the next toggle starts from
    // transcription.
    m_c->audioRecorder.cancelRecording();
    setIsRecording(false);
    setRecordingStartTime(std::nullopt);
    setPartialTranscription(QString());
    setRecordingMode(RecordingMode::transcribe);
}

void AppState::cancelProcessing()
{
    if (!m_c)
        return;
    // Cancelling the stored token is what the running stop sees at its next token check.
    if (m_processingTask) {
        m_processingTask->cancel();
        m_processingTask.reset();
    }
    setIsProcessing(false);
    setProcessingStage(QString());
    setProcessingProgress(0);
    setPartialTranscription(QString());
    setLastError(std::nullopt);
    setLastNotice(loc(QStringLiteral("Processing cancelled")));
    if (m_c->settings.showFloatingWindow())
        scheduleConditionalHide(hideDelayAfterSuccess);
}

void AppState::deleteRecording(const QString& path)
{
    AudioRecorder::cleanupRecording(path);
}

void AppState::scheduleConditionalHide(std::chrono::milliseconds delay)
{
    // Several hides may be pending; each acts on its own when it falls due. They die with the
    // state, which is how a hide holds it weakly.
    std::unique_ptr<Timer> timer = m_clock.createTimer();
    timer->setSingleShot(true);
    Timer* raw = timer.get();
    connect(raw, &Timer::timeout, this, [this, raw] {
        const auto it = std::find_if(m_pendingHides.begin(), m_pendingHides.end(),
                                     [raw](const std::unique_ptr<Timer>& t) { return t.get() == raw; });
        if (it != m_pendingHides.end()) {
            it->release()->deleteLater();
            m_pendingHides.erase(it);
        }
        if (m_isRecording || m_isProcessing)
            return; // a new flow has begun and keeps the panel
        FloatingWindowManager& manager = m_c->floatingWindowManager;
        if (FloatingPanel* panel = manager.panel())
            panel->hide();
        manager.setIsVisible(false);
    });
    raw->start(delay);
    m_pendingHides.push_back(std::move(timer));
}

// ---------------------------------------------------------------------------------------------
// Start-up, sign-in and forced logout

bool AppState::hasSessionToken()
{
    // Only the stored token's presence is tested here.
    return AuthStore::keychainReadString(AuthStore::jwtAccount).has_value();
}

void AppState::bindSignedInAccount()
{
    // The pull runs on its own; start-up and sign-in never wait for it.
    QPointer<SettingsSync> sync(&m_c->settingsSync);
    QMetaObject::invokeMethod(
        this,
        [sync] {
            if (sync)
                detach(sync->pullFromServer());
        },
        Qt::QueuedConnection);
    // Without a user record only the current user is left unset; memory synchronisation is started
    // either way.
    if (const auto& user = AuthStore::shared().user())
        m_c->memorySync.setCurrentUser(user->id);
    m_c->memorySync.start();
}

QCoro::Task<void> AppState::startupTask(QPointer<AppState> self)
{
    if (!self || !self->m_c)
        co_return;
    // Without a token the login window opens and nothing is bound; with one, the setup state
    // decides whether the wizard appears.
    if (!hasSessionToken()) {
        self->m_c->loginWindowController.show();
        co_return;
    }
    self->bindSignedInAccount();
    if (!self->m_c->settings.hasCompletedSetup())
        self->m_c->mainWindowController.showWizard();
}

QCoro::Task<void> AppState::loginStateChanged(QPointer<AppState> self)
{
    // Also returns when the state or its collaborators are gone, not only on a logout.
    if (!self || !self->m_c || !hasSessionToken())
        co_return; // a logout: the account store and the window that asked handle it
    self->bindSignedInAccount();
    if (self->m_c->settings.hasCompletedSetup())
        self->m_c->mainWindowController.show();
    else
        self->m_c->mainWindowController.showWizard();
}

QCoro::Task<void> AppState::forcedLogout(QPointer<AppState> self, QString reason)
{
    if (!self || !self->m_c)
        co_return;
    // The collaborators outlive the state; keep what the steps after the alert need.
    Collaborators c = *self->m_c;

    self->cancelRecording();
    const LogoutTexts texts = logoutTexts(reason);
    self->setLastError(loc(texts.message));
    c.mainWindowController.close();
    c.mainWindowController.closeWizard();

    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.title = loc(texts.title);
    alert.text = loc(texts.message);
    alert.buttons = {loc(QStringLiteral("好"))};
    co_await c.alertPresenter.present(alert);

    c.loginWindowController.show();
    // Each later step checks self again, since the state may be destroyed while the alert waits;
    // the login window opens regardless.
    if (self)
        c.memorySync.stop();
    if (self) {
        // Reports an edit that is still being watched, as it stands now, then stops watching.
        MemoryEditObserver* observer = self->memoryEditObserver();
        observer->finishTracking();
        observer->teardown();
    }
    if (self)
        c.memorySync.setCurrentUser(std::nullopt);
}
