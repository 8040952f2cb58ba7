/*
 * Hosts the floating panel's content: a glass background with a stacked layout over it that holds
 * the pill and, from the first expansion on, the card. Signals of the state and the settings lead
 * to refresh, which lays out the pill again and then either refreshes the card or animates the
 * panel to the pill's wanted size. The recorder's signals only update the levels. A click without
 * a drag toggles expansion, which resizes the panel between the pill's size and expandedSize; a
 * drag moves the window. Apply and discard change the state and leave the pasting and the hiding
 * to the manager.
 */
#include "panel/FloatingView.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/Settings.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingPill.h"
#include "panel/FloatingWindowManager.h"
#include "platform/Clock.h"
#include "ui/FloatingGlassBackgroundView.h"
#include "ui/UiStyle.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedLayout>

FloatingView::FloatingView(AppState& appState, Settings& settings, AudioRecorder& audioRecorder,
                           FloatingWindowManager& manager, Clock& clock, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_settings(settings), m_audioRecorder(audioRecorder),
      m_manager(manager), m_clock(clock), m_glass(new FloatingGlassBackgroundView(pillCornerRadius, this)),
      m_content(new QWidget(this)), m_shapes(new QStackedLayout(m_content)),
      m_pill(new FloatingPill(appState, settings, audioRecorder, clock))
{
    setObjectName(QStringLiteral("FloatingView"));
    setAttribute(Qt::WA_Hover);
    // Move events then come only while a button is held, which is all the drag needs; enter and
    // leave still arrive for the chevron.
    setMouseTracking(false);
    // The tint is the same in light and dark appearance: everything above it is drawn in white.
    m_glass->setTint(UiStyle::black(0.85));
    m_shapes->addWidget(m_pill);

    connect(&appState, &AppState::isRecordingChanged, this, &FloatingView::onRecordingChanged);
    connect(&appState, &AppState::isProcessingChanged, this, &FloatingView::onProcessingChanged);
    connect(&appState, &AppState::partialTranscriptionChanged, this,
            &FloatingView::onPartialTranscriptionChanged);
    connect(&appState, &AppState::processingStageChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::processingProgressChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::lastErrorChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::lastNoticeChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::recordingStartTimeChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::recordingModeChanged, this, &FloatingView::refresh);
    // The recorder's signals touch only the levels, so a fast stream of levels never lays out the
    // texts or resizes the panel.
    connect(&audioRecorder, &AudioRecorder::audioLevelChanged, this, &FloatingView::refreshLevels);
    connect(&audioRecorder, &AudioRecorder::recordingDurationChanged, this, &FloatingView::refreshLevels);
    connect(&audioRecorder, &AudioRecorder::maxLevelDuringRecordingChanged, this,
            &FloatingView::refreshLevels);
    connect(&settings, &Settings::previewBeforeInsertChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::transcribeShortcutChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::translateShortcutChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::aiRewriteShortcutChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::shortcutNamesChanged, this, &FloatingView::refresh);

    // refresh comes first: the pill's wanted size, which currentSize returns while collapsed, is
    // set only when it lays out its texts.
    refresh();
    resize(currentSize());
}

FloatingView::~FloatingView() = default;

QSize FloatingView::currentSize() const
{
    return m_isExpanded ? expandedSize : m_pill->wantedSize();
}

qreal FloatingView::currentCornerRadius() const
{
    // The radius depends only on the height, so the glass takes the same one the panel gives
    // itself for that height.
    return FloatingPanel::cornerRadius(currentSize().height());
}

FloatingStatus FloatingView::status() const
{
    return FloatingStatus(m_appState, m_settings);
}

FloatingCard* FloatingView::card()
{
    // Built on the first expansion; the accessors below either check for null or rely on
    // m_isExpanded, which is set only when toggleExpanded builds the card.
    if (!m_card) {
        m_card = new FloatingCard(m_appState, m_settings, m_audioRecorder, m_clock,
                                  [&manager = m_manager] { return manager.canOpenSoundSettings(); });
        connect(m_card, &FloatingCard::collapseRequested, this, &FloatingView::toggleExpanded);
        connect(m_card, &FloatingCard::cancelRequested, this, &FloatingView::cancelRecordingRequested);
        connect(m_card, &FloatingCard::soundSettingsRequested, this, &FloatingView::soundSettingsRequested);
        connect(m_card, &FloatingCard::applyRequested, this, &FloatingView::applyText);
        connect(m_card, &FloatingCard::discardRequested, this, &FloatingView::discardText);
        // Edits go straight into the state, whose change signal comes back here through
        // onPartialTranscriptionChanged and refresh.
        connect(m_card, &FloatingCard::editorEdited, &m_appState, &AppState::setPartialTranscription);
        connect(m_card, &FloatingCard::editorPressed, this, &FloatingView::onEditorPressed);
        m_shapes->addWidget(m_card);
    }
    return m_card;
}

// ---- state ----------------------------------------------------------------------------------

void FloatingView::refresh()
{
    // The pill goes first, because fitPanelToPill reads the wanted size it has just computed.
    m_pill->refresh();
    if (m_isExpanded)
        m_card->refresh();
    else
        fitPanelToPill();
    refreshLevels();
}

void FloatingView::fitPanelToPill()
{
    m_glass->setCornerRadius(currentCornerRadius());
    // Only the view on the panel sizes it: a new one is sized by the show that puts it there.
    FloatingPanel* panel = m_manager.panel();
    if (!panel || panel->content() != this)
        return;
    const QSize wanted = m_pill->wantedSize();
    // While an animation runs, its target is compared rather than the current size: refreshes
    // during a resize toward the same size then do not restart it.
    const QSize target = panel->isResizing() ? panel->resizeTarget().size() : panel->size();
    // Grown or shrunk at its anchor, as when the card opens.
    if (target != wanted)
        panel->animateResize(wanted, m_settings.floatingWindowPosition());
}

void FloatingView::refreshLevels()
{
    m_pill->refreshLevels();
    if (m_isExpanded)
        m_card->refreshLevels();
}

// ---- observers of automatic expansion ---------------------------------------------------------

void FloatingView::onRecordingChanged(bool isRecording)
{
    if (isRecording && !m_isExpanded && m_settings.previewBeforeInsert())
        toggleExpanded();
    refresh();
}

void FloatingView::onPartialTranscriptionChanged(const QString& text)
{
    // The !m_isExpanded check matters because toggleExpanded would otherwise collapse the card
    // again on the next piece of streamed text.
    if (m_appState.isRecording() && !text.isEmpty() && !m_isExpanded && m_settings.previewBeforeInsert())
        toggleExpanded();
    refresh();
}

void FloatingView::onProcessingChanged(bool isProcessing)
{
    // Processing has ended with text to preview: the panel is made keyable so the editor can take
    // typing, then the card is shown.
    if (!isProcessing && !m_appState.partialTranscription().isEmpty() && m_settings.previewBeforeInsert()) {
        // Let the user click into the editor and type.
        m_manager.makeKeyable(true);
        if (!m_isExpanded)
            toggleExpanded();
    }
    refresh();
}

void FloatingView::onEditorPressed()
{
    // A click into the editor gives the (keyable) panel the keyboard focus.
    if (FloatingPanel* panel = m_manager.panel())
        panel->becomeKey();
    if (QPlainTextEdit* edit = editor())
        edit->setFocus(Qt::MouseFocusReason);
}

// ---- actions --------------------------------------------------------------------------------

void FloatingView::toggleExpanded()
{
    // The panel is sized from the old state before it flips: expanding goes to expandedSize,
    // collapsing goes to the pill's wanted size. Without a panel, only the shown widget changes.
    const bool e = m_isExpanded;
    if (FloatingPanel* panel = m_manager.panel())
        panel->animateResize(e ? m_pill->wantedSize() : expandedSize, m_settings.floatingWindowPosition());
    m_isExpanded = !e;
    if (m_isExpanded) {
        // Up to date before it shows.
        card()->refresh();
        m_shapes->setCurrentWidget(m_card);
    } else {
        m_shapes->setCurrentWidget(m_pill);
    }
    m_glass->setCornerRadius(currentCornerRadius());
    refreshLevels();
    Q_EMIT expandedChanged(m_isExpanded);
}

void FloatingView::applyText()
{
    // The text is read before it is cleared; clearing it emits the change, which refreshes this
    // view.
    const QString text = m_appState.partialTranscription();
    m_appState.setPartialTranscription(QString());
    // The paste must reach the window the user came from.
    m_manager.resignKeyAndActivatePreviousApp();
    // The manager pastes it: a view lasts only until the panel's next show, which may come before
    // the paste is done.
    m_manager.insertApplied(m_appState, text);
}

void FloatingView::discardText()
{
    // With the text, the error and the notice all cleared, and neither recording nor processing
    // running, FloatingStatus gives the idle body rather than the result.
    m_appState.setPartialTranscription(QString());
    m_appState.setLastError(std::nullopt);
    m_appState.setLastNotice(std::nullopt);
    // Nothing is left to show: the card goes with the panel it is on.
    FloatingPanel* panel = m_manager.panel();
    if (panel && panel->content() == this)
        m_manager.hide();
}

// ---- what is shown ----------------------------------------------------------------------------

QString FloatingView::pillTitleText() const
{
    return m_pill->titleText();
}

QString FloatingView::pillSecondLineText() const
{
    return m_pill->secondLineText();
}

QString FloatingView::cardTitleText() const
{
    return m_card ? m_card->titleText() : QString();
}

QString FloatingView::cardSecondLineText() const
{
    return m_card ? m_card->secondLineText() : QString();
}

FloatingView::CardBody FloatingView::cardBody() const
{
    return m_isExpanded ? m_card->body() : CardBody::none;
}

FloatingStatus::Footer FloatingView::cardFooter() const
{
    return m_isExpanded ? m_card->footer() : FloatingStatus::Footer::none;
}

QPlainTextEdit* FloatingView::editor() const
{
    return m_isExpanded ? m_card->editor() : nullptr;
}

qreal FloatingView::chevronRotation() const
{
    return m_pill->chevronRotation();
}

// ---- input ------------------------------------------------------------------------------------

void FloatingView::resizeEvent(QResizeEvent*)
{
    // The glass and the content fill the view.
    const QRect r = rect();
    // Only the glass and m_content are direct children; the pill and the card sit in m_content,
    // and the stacked layout sizes them.
    for (QObject* child : children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            w->setGeometry(r);
    }
}

void FloatingView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    // Both the press point and the window's position are global, so moving the window during the
    // drag does not shift the reference the delta is taken from.
    m_pressGlobal = e->globalPosition().toPoint();
    m_pressWindowPos = window()->pos();
}

void FloatingView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed)
        return;
    const QPoint delta = e->globalPosition().toPoint() - m_pressGlobal;
    // A move of 2 right and 1 down (3) still counts as a click, while 3 and 1 (4) starts a drag;
    // once started, the drag lasts until the release.
    if (!m_dragging && delta.manhattanLength() >= 4)
        m_dragging = true;
    // The panel is movable by its background; a standalone view is not moved.
    if (m_dragging && window() != this)
        window()->move(m_pressWindowPos + delta);
}

void FloatingView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_pressed = false;
    // Only a release without a drag, inside the view, toggles expansion.
    if (!m_dragging && rect().contains(e->position().toPoint()))
        toggleExpanded();
    m_dragging = false;
}

void FloatingView::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void FloatingView::leaveEvent(QEvent*)
{
    setHovering(false);
}

void FloatingView::setHovering(bool hovering)
{
    // A repeated enter or leave would restart the chevron animation, since the pill stops it and
    // starts it again on each call.
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    m_pill->setHovering(hovering);
}
