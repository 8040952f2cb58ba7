/*
 * Builds the card header: the status indicator, a column with the title, subtitle and recording
 * timer, the collapse button, and a divider below. refresh rebuilds a FloatingStatus from the
 * shared state and settings and pushes its values in. It touches a label only when the text
 * differs and swaps the subtitle for the timer while recording. refreshLevels only feeds the
 * recorder's level to the indicator.
 */
#include "panel/CardHeader.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "panel/ChevronButton.h"
#include "panel/FloatingStatus.h"
#include "panel/RecordingTimer.h"
#include "panel/StatusIndicator.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::white;

CardHeader::CardHeader(const AppState& state, const Settings& settings, const AudioRecorder& recorder,
                       Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings), m_recorder(recorder),
      m_indicator(new StatusIndicator(clock, this)),
      // The stage text comes from outside.
      m_title(new PlainTextLabel(QString(), systemFont(14, QFont::DemiBold), white(), this, Qt::AlignLeft)),
      m_subtitle(new PlainTextLabel(QString(), systemFont(11), white(0.7), this, Qt::AlignLeft)),
      m_timer(new RecordingTimer(std::nullopt, systemFont(11), white(0.7), clock, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 12);
    m_indicator->setFixedSize(50, 30);
    row->addWidget(m_indicator);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addWidget(m_timer);
    row->addLayout(texts);
    row->addStretch(1);
    auto* collapse = new ChevronButton(QStringLiteral("chevron.down"), this);
    connect(collapse, &QAbstractButton::clicked, this, &CardHeader::collapseRequested);
    row->addWidget(collapse, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // The divider's alpha is 0.7 × 0.3 = 0.21.
    column->addWidget(new Hairline(Qt::Horizontal, white(0.7 * 0.3), this));
}

void CardHeader::refresh()
{
    // A fresh status is derived on every call, so the header follows the state and settings at the
    // time of the call.
    const FloatingStatus s(m_state, m_settings);
    const bool recording = m_state.isRecording();
    // setKind runs only on a change of kind and is given the current level as its starting value;
    // level updates in between go through refreshLevels.
    if (m_indicator->kind() != s.indicator())
        m_indicator->setKind(s.indicator(), m_recorder.audioLevel());
    const QString title = s.statusTitle();
    if (m_title->text() != title)
        m_title->setText(title);
    // The start time is handed over on every refresh, recording or not; only the visibility below
    // depends on recording.
    m_timer->setStartTime(m_state.recordingStartTime());
    m_timer->setVisible(recording);
    const QString subtitle = s.statusSubtitle();
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    // The subtitle and the timer are shown in turn, so the second line always holds exactly one of
    // them.
    m_subtitle->setVisible(!recording);
}

void CardHeader::refreshLevels()
{
    m_indicator->setAudioLevel(m_recorder.audioLevel());
}

QString CardHeader::titleText() const
{
    return m_title->text();
}

QString CardHeader::secondLineText() const
{
    // isHidden reflects the timer's own hidden flag, not the header's visibility, so this works
    // even while the header itself is hidden.
    return m_timer->isHidden() ? m_subtitle->text() : m_timer->text();
}
