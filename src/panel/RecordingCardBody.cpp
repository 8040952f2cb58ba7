/*
 * Lays out the recording card body: the waveform, the large timer, and one place that shows either
 * the no-audio warning or the stop hint. refresh follows the state and the settings: whether
 * recording, the start time and the shortcut hint. refreshLevels follows the recorder's levels and
 * chooses between the warning and the hint. The two run independently of each other.
 */
#include "panel/RecordingCardBody.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "panel/FloatingStatus.h"
#include "panel/LiveWaveformView.h"
#include "panel/RecordingTimer.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::white;

RecordingCardBody::RecordingCardBody(const AppState& state, const Settings& settings,
                                     const AudioRecorder& recorder, Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings), m_recorder(recorder),
      m_waveform(new LiveWaveformView(recorder.audioLevel(), state.isRecording(), QList<qreal>(20, 0.1), 2, 2,
                                      32, clock, this)),
      m_timer(new RecordingTimer(state.recordingStartTime(), systemFont(36, QFont::Light, true), white(),
                                 clock, this)),
      m_noAudioWarning(new QWidget(this)),
      m_stopHint(new PlainTextLabel(FloatingStatus::stopHint(settings.transcribeShortcut()), systemFont(12),
                                    white(0.7), this, Qt::AlignCenter))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretches above and below centre the column's content vertically in the body.
    column->addStretch(1);
    m_waveform->setFixedHeight(60);
    auto* waveRow = new QHBoxLayout;
    waveRow->setContentsMargins(20, 0, 20, 0);
    waveRow->addWidget(m_waveform);
    column->addLayout(waveRow);
    column->addSpacing(8);
    m_timer->setAlignment(Qt::AlignCenter);
    m_timer->setObjectName(QStringLiteral("bigTimer"));
    column->addWidget(m_timer);
    column->addSpacing(8);
    // Stretches on both sides centre the warning symbol and text in their row.
    auto* warningRow = new QHBoxLayout(m_noAudioWarning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(4);
    warningRow->addStretch(1);
    warningRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10,
                                         UiStyle::orange(), m_noAudioWarning));
    warningRow->addWidget(new PlainTextLabel(loc(QStringLiteral("No audio detected — check your microphone")),
                                             systemFont(12), UiStyle::orange(), m_noAudioWarning,
                                             Qt::AlignCenter));
    warningRow->addStretch(1);
    column->addWidget(m_noAudioWarning);
    m_stopHint->setObjectName(QStringLiteral("stopHint"));
    column->addWidget(m_stopHint);
    column->addStretch(1);
    // Called here so the warning and the hint start with the right visibility before the first
    // level update.
    refreshLevels();
}

void RecordingCardBody::refresh()
{
    m_waveform->setActive(m_state.isRecording());
    m_timer->setStartTime(m_state.recordingStartTime());
    // Rebuilt on each refresh so the hint follows whatever transcribe shortcut the settings hold
    // at that moment.
    m_stopHint->setText(FloatingStatus::stopHint(m_settings.transcribeShortcut()));
}

void RecordingCardBody::refreshLevels()
{
    m_waveform->setAudioLevel(m_recorder.audioLevel());
    const bool warn = FloatingStatus::showsNoAudioWarning(m_recorder.recordingDuration(),
                                                          m_recorder.maxLevelDuringRecording());
    // The warning and the stop hint share the place below the timer. FloatingStatus decides from
    // the recording's duration and its highest level so far, and exactly one of the two shows.
    m_noAudioWarning->setVisible(warn);
    m_stopHint->setVisible(!warn);
}

void RecordingCardBody::showEvent(QShowEvent*)
{
    // Each time the body comes on screen, the waveform is asked to reset its history.
    m_waveform->resetHistory();
}
