/*
 * Builds a fixed-width column of blocks and keeps it in step with the application. Each change
 * signal of the state object, preferences, panel manager and account store runs refresh(), which
 * reads every source afresh, sets each block's visibility and texts, and then resizes the window.
 * Recorder signals take the lighter refreshRecorder() path. Two command rows are handled here, and
 * the rest are passed on as this widget's own signals. The read-only queries at the end report
 * what refresh() chose to show.
 */
#include "panel/MenuBarView.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "panel/FloatingWindowManager.h"
#include "panel/MenuAccountBlock.h"
#include "panel/MenuCommandsBlock.h"
#include "panel/MenuHeaderBlock.h"
#include "panel/MenuMessageBlock.h"
#include "panel/MenuProcessingBlock.h"
#include "panel/MenuRecordingBlock.h"
#include "panel/MenuShortcutsBlock.h"
#include "service/AuthStore.h"
#include "ui/AccessiblePopupWindow.h"

#include <QVBoxLayout>

namespace {
// The width texts wrap in: the window less its 12 px margins.
constexpr int kTextWidth = MenuBarView::kWidth - 24;
} // namespace

// The blocks get their wrap widths from kTextWidth: 280 - 24 = 256 px. That gives the preview 240
// px and the message 236 px.
MenuBarView::MenuBarView(AppState& appState, Settings& settings, AudioRecorder& audioRecorder,
                         FloatingWindowManager& floatingWindowManager, AuthStore& authStore,
                         AccountQueries queries, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_settings(settings), m_audioRecorder(audioRecorder),
      m_manager(floatingWindowManager), m_queries(std::move(queries)),
      m_recording(new MenuRecordingBlock(audioRecorder, settings, this)), m_header(new MenuHeaderBlock(this)),
      // The preview box has 8 px of padding on either side.
      m_processing(new MenuProcessingBlock(appState, kTextWidth - 16, this)),
      m_account(new MenuAccountBlock(this)), m_shortcuts(new MenuShortcutsBlock(settings, this)),
      // The symbol and its spacing take 20 px of the message line.
      m_message(new MenuMessageBlock(kTextWidth - 20, this)), m_commands(new MenuCommandsBlock(this))
{
    // The panel toggle and sign in or out are handled by this widget; history, settings and quit
    // pass straight through as its own signals.
    connect(m_commands, &MenuCommandsBlock::panelToggleRequested, this, &MenuBarView::onPanelToggleRequested);
    connect(m_commands, &MenuCommandsBlock::historyRequested, this, &MenuBarView::historyRequested);
    connect(m_commands, &MenuCommandsBlock::settingsRequested, this, &MenuBarView::settingsRequested);
    connect(m_commands, &MenuCommandsBlock::signInOrOutRequested, this, &MenuBarView::onSignInOrOutRequested);
    connect(m_commands, &MenuCommandsBlock::quitRequested, this, &MenuBarView::quitRequested);
    setObjectName(QStringLiteral("MenuBarView"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // 280 px wide, as tall as the content.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // A zero-height spacer 280 px wide sets the column's width. With SetFixedSize the window takes
    // exactly the layout's size hint, so it is at least kWidth wide whatever the blocks ask for.
    column->addSpacerItem(new QSpacerItem(kWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    for (QWidget* block : {static_cast<QWidget*>(m_recording), static_cast<QWidget*>(m_header),
                           static_cast<QWidget*>(m_processing), static_cast<QWidget*>(m_account),
                           static_cast<QWidget*>(m_shortcuts), static_cast<QWidget*>(m_message),
                           static_cast<QWidget*>(m_commands)})
        column->addWidget(block);
    // The bottom margin.
    column->addSpacing(4);

    for (auto signal : {&AppState::isRecordingChanged, &AppState::isProcessingChanged})
        connect(&appState, signal, this, &MenuBarView::refresh);
    connect(&appState, &AppState::processingStageChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::processingProgressChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::partialTranscriptionChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::lastErrorChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::lastNoticeChanged, this, &MenuBarView::refresh);
    // These recorder signals update only the recording block rather than running the full refresh.
    connect(&audioRecorder, &AudioRecorder::audioLevelChanged, this, &MenuBarView::refreshRecorder);
    connect(&audioRecorder, &AudioRecorder::peakLevelChanged, this, &MenuBarView::refreshRecorder);
    connect(&audioRecorder, &AudioRecorder::recordingDurationChanged, this, &MenuBarView::refreshRecorder);
    connect(&settings, &Settings::showFloatingWindowChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::transcribeShortcutChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::translateShortcutChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::aiRewriteShortcutChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::chatShortcutChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::shortcutNamesChanged, this, &MenuBarView::refresh);
    connect(&floatingWindowManager, &FloatingWindowManager::isVisibleChanged, this, &MenuBarView::refresh);
    connect(&authStore, &AuthStore::userChanged, this, &MenuBarView::refresh);
    // Queued: the refresh runs from the event loop after the emitting call returns, so the account
    // queries are read once that call has finished.
    connect(&authStore, &AuthStore::loginStateDidChange, this, &MenuBarView::refresh, Qt::QueuedConnection);

    refresh();
}

MenuBarView::~MenuBarView() = default;

QString MenuBarView::statusText(bool isProcessing)
{
    return isProcessing ? loc(QStringLiteral("Processing...")) : loc(QStringLiteral("Ready"));
}

bool MenuBarView::showsLongRecordingNote(double recordingDuration)
{
    return MenuRecordingBlock::showsLongRecordingNote(recordingDuration);
}

// An error wins over a notice: with both set, the line shows the error; with neither, it is
// hidden.
MenuBarView::MessageLine MenuBarView::messageLine(const std::optional<QString>& lastError,
                                                  const std::optional<QString>& lastNotice)
{
    if (lastError)
        return MessageLine::error;
    if (lastNotice)
        return MessageLine::notice;
    return MessageLine::none;
}

// With the floating-window setting off there is no toggle row at all. Otherwise the title names
// what a click will do; for example, a visible panel gives the hide title.
std::optional<QString> MenuBarView::panelToggleTitle(bool showFloatingWindow, bool isVisible)
{
    if (!showFloatingWindow)
        return std::nullopt;
    return isVisible ? loc(QStringLiteral("Hide Floating Window"))
                     : loc(QStringLiteral("Show Floating Window"));
}

void MenuBarView::refresh()
{
    // Exactly one of the recording block and the header is visible. The processing block can show
    // alongside either.
    const bool recording = m_appState.isRecording();
    const bool processing = m_appState.isProcessing();
    m_recording->setVisible(recording);
    m_header->setVisible(!recording);
    m_header->setStatusText(statusText(processing));
    m_processing->setVisible(processing);
    m_processing->refresh();

    // An unset query counts as signed out, and an unset phone query as no number, so a default
    // AccountQueries leaves the account block hidden.
    const bool signedIn = m_queries.isSignedIn && m_queries.isSignedIn();
    m_account->setVisible(signedIn);
    const auto phone = m_queries.phone ? m_queries.phone() : std::nullopt;
    // The label is set whether or not the block is shown. Without a number it carries the
    // localized not-signed-in text.
    m_account->setPhoneText(phone ? *phone : loc(QStringLiteral("Not signed in")));

    m_shortcuts->refresh();

    m_messageLine = messageLine(m_appState.lastError(), m_appState.lastNotice());
    m_message->setVisible(m_messageLine != MessageLine::none);
    if (m_messageLine == MessageLine::error)
        m_message->showError(*m_appState.lastError());
    else if (m_messageLine == MessageLine::notice)
        m_message->showNotice(*m_appState.lastNotice());

    m_commands->setPanelToggleTitle(panelToggleTitle(m_settings.showFloatingWindow(), m_manager.isVisible()));
    m_commands->setAccountTitle(signedIn ? loc(QStringLiteral("Sign Out")) : loc(QStringLiteral("Sign In")));

    refreshRecorder();
    // Activating the layout applies the new visibilities before adjustSize(), so the window
    // shrinks or grows to fit the blocks now shown.
    if (QLayout* l = layout())
        l->activate();
    adjustSize();
}

// Runs on every recorder signal and at the end of each refresh(). The window is resized only when
// the recording block's refresh() returns true.
void MenuBarView::refreshRecorder()
{
    if (m_recording->refresh())
        adjustSize();
}

void MenuBarView::onPanelToggleRequested()
{
    // Shows the panel whatever the dictation state, idle included.
    if (m_manager.isVisible())
        m_manager.hide();
    else
        m_manager.show(m_appState);
}

// The account is asked at click time, so the row emits sign-out only while the queries report a
// signed-in user.
void MenuBarView::onSignInOrOutRequested()
{
    const bool signedIn = m_queries.isSignedIn && m_queries.isSignedIn();
    if (signedIn)
        Q_EMIT signOutRequested();
    else
        Q_EMIT signInRequested();
    // Redraws right after the signal, so a handler that changed the account synchronously shows at
    // once; later changes arrive through the store's signals.
    refresh();
}

void MenuBarView::showEvent(QShowEvent*)
{
    // The tray item shows this window in a pop-up, which screen readers would not find.
    if (window() != this && window()->windowType() == Qt::Popup)
        listAccessibleAsWindow(window());
    refresh();
    runRefresh();
}

// Signed out, it returns at once and leaves any earlier token untouched. Signed in, it cancels the
// previous token, if an earlier appearance started one, and hands a new token with the signal;
// refreshToken() then returns the new one.
void MenuBarView::runRefresh()
{
    if (!m_queries.isSignedIn || !m_queries.isSignedIn())
        return;
    if (m_hasRefreshed)
        m_refreshToken.cancel();
    m_refreshToken = CancellationToken();
    m_hasRefreshed = true;
    Q_EMIT accountRefreshRequested(m_refreshToken);
}

// ---- what is shown ----------------------------------------------------------------------------

bool MenuBarView::showsRecordingBlock() const
{
    // isVisibleTo(this) reports the state refresh() set, even while the window itself is hidden.
    return m_recording->isVisibleTo(this);
}

bool MenuBarView::showsHeader() const
{
    return m_header->isVisibleTo(this);
}

bool MenuBarView::showsProcessingBlock() const
{
    return m_processing->isVisibleTo(this);
}

// The preview box's visibility is relative to the processing block, so the block itself must be
// shown too.
bool MenuBarView::showsPreview() const
{
    return showsProcessingBlock() && m_processing->showsPreview();
}

bool MenuBarView::showsAccount() const
{
    return m_account->isVisibleTo(this);
}

QString MenuBarView::accountText() const
{
    return m_account->phoneText();
}

QString MenuBarView::headerStatusText() const
{
    return m_header->statusText();
}

QString MenuBarView::durationText() const
{
    return m_recording->durationText();
}

QString MenuBarView::percentText() const
{
    return m_processing->percentText();
}

QString MenuBarView::previewText() const
{
    return m_processing->previewText();
}

bool MenuBarView::showsLongRecording() const
{
    return showsRecordingBlock() && m_recording->showsLongRecording();
}

// Reports none while the block is hidden, whatever kind was last computed.
MenuBarView::MessageLine MenuBarView::shownMessageLine() const
{
    return m_message->isVisibleTo(this) ? m_messageLine : MessageLine::none;
}

QString MenuBarView::messageText() const
{
    return m_message->text();
}

QList<std::pair<QString, QString>> MenuBarView::commands() const
{
    return m_commands->commands();
}

QList<std::pair<QString, QString>> MenuBarView::shortcutRows() const
{
    return m_shortcuts->rows();
}

AudioLevelMeter* MenuBarView::levelMeter() const
{
    return m_recording->levelMeter();
}

bool MenuBarView::clickCommand(const QString& title)
{
    return m_commands->clickCommand(title);
}
