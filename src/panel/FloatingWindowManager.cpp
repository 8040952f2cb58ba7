#include "panel/FloatingWindowManager.h"

#include "foundation/AppState.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingView.h"
#include "platform/ActiveWindow.h"
#include "platform/CancellationToken.h"
#include "platform/GuardedTask.h"
#include "platform/Installed.h"
#include "platform/Logging.h"

#include <QApplication>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

// Between handing the focus back and the paste: the user's window takes it meanwhile.
constexpr auto pauseBeforePaste = 150ms;

} // namespace

FloatingWindowManager& FloatingWindowManager::shared()
{
    return Installed<FloatingWindowManager>::get();
}

FloatingWindowManager::FloatingWindowManager(Clock& clock, ScreenGeometry& screens,
                                             ActiveWindow& activeWindow, TranscriptionHistory& history,
                                             Settings& settings, AudioRecorder& audioRecorder,
                                             TextInserter& textInserter, QObject* parent)
    : QObject(parent), m_clock(clock), m_screens(screens), m_activeWindow(activeWindow), m_history(history),
      m_settings(settings), m_audioRecorder(audioRecorder), m_textInserter(textInserter)
{}

FloatingWindowManager::~FloatingWindowManager()
{
    delete m_panel;
}

FloatingView* FloatingWindowManager::view() const
{
    return m_panel ? qobject_cast<FloatingView*>(m_panel->content()) : nullptr;
}

void FloatingWindowManager::setIsVisible(bool visible)
{
    if (visible == m_isVisible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged(visible);
}

void FloatingWindowManager::createPanel(AppState& appState)
{
    m_panel = new FloatingPanel(QRect(QPoint(0, 0), FloatingPanel::kPillSize), m_screens, m_activeWindow);
    updateContent(appState);
    m_panel->applyRoundedMask();
}

void FloatingWindowManager::updateContent(AppState& appState)
{
    if (!m_panel)
        return;
    auto* view = new FloatingView(appState, m_settings, m_audioRecorder, *this, m_clock);
    connect(view, &FloatingView::cancelRecordingRequested, this,
            &FloatingWindowManager::cancelRecordingRequested);
    connect(view, &FloatingView::soundSettingsRequested, this,
            &FloatingWindowManager::soundSettingsRequested);
    m_panel->setContent(view);
    m_panel->applyRoundedMask();
}

void FloatingWindowManager::show(AppState& appState)
{
    if (!m_panel)
        createPanel(appState);
    else
        updateContent(appState);
    // At once, even while a resize of the previous content still runs: the pill, as large as
    // what it shows needs, placed at its anchor below.
    m_panel->resizeNow(view()->currentSize());
    m_panel->position(m_settings.floatingWindowPosition());
    // In front, without activating: the user's window keeps the focus.
    m_panel->show();
    m_panel->raise();
    setIsVisible(true);
}

void FloatingWindowManager::hide()
{
    if (m_panel)
        m_panel->hide();
    setIsVisible(false);
}

bool FloatingWindowManager::isOwnWindow(quint64 window) const
{
    if (window == 0)
        return false;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows) {
        if (w->internalWinId() == window)
            return true;
    }
    return false;
}

void FloatingWindowManager::makeKeyable(bool keyable)
{
    if (keyable) {
        // When one of our own windows is in front there is nothing to go back to: keep the
        // window remembered before.
        const quint64 front = m_activeWindow.current();
        if (!isOwnWindow(front))
            m_previousApp = front;
    }
    if (m_panel)
        m_panel->setKeyable(keyable);
}

void FloatingWindowManager::resignKeyAndActivatePreviousApp()
{
    if (m_panel) {
        if (QWidget* focus = m_panel->focusWidget())
            focus->clearFocus();
        m_panel->setKeyable(false);
    }
    if (m_previousApp != 0)
        m_activeWindow.activate(m_previousApp);
    m_previousApp = 0;
}

void FloatingWindowManager::insertApplied(AppState& appState, const QString& text)
{
    detach(insertion(appState, text), lcPanel, "Inserting the applied text");
}

QCoro::Task<void> FloatingWindowManager::insertion(AppState& appState, QString text)
{
    const QPointer<FloatingView> card = view();
    // appState outlives the manager, as it outlives the views shown of it.
    const Settled<void> pasted = co_await whileAlive(this, settled(pasteAfterPause(text)));
    // Whichever way it went, a quit among them: the text is not lost.
    m_history.save(text, !pasted.failure);
    if (pasted.failure) {
        // The card shows why the text did not land, until the user has read it.
        if (!isCancellation(pasted.failure))
            appState.setLastError(describeError(pasted.failure));
        co_return;
    }
    // Done: the card goes, unless a new content (a new dictation, a show from the tray) has taken
    // the panel meanwhile.
    if (view() == card && !appState.isRecording() && !appState.isProcessing())
        hide();
}

QCoro::Task<void> FloatingWindowManager::pasteAfterPause(QString text)
{
    co_await whileAlive(this, cancellableSleep(m_clock, pauseBeforePaste));
    co_await whileAlive(this, m_textInserter.insert(text));
}

FloatingPanel* FloatingWindowManager::panel() const
{
    return m_panel;
}
