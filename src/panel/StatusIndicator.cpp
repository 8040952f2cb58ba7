/*
 * Shows exactly one of four child looks at a time: one WaveformView shared by both waveform kinds,
 * plus three symbols. setKind records the kind, and that lets setAudioLevel and lookWidth answer
 * for the look shown now. Only recordingWaveform feeds the bars the recorder's level.
 */
#include "panel/StatusIndicator.h"

#include "panel/WaveformView.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>

using Indicator = FloatingStatus::Indicator;

StatusIndicator::StatusIndicator(Clock& clock, QWidget* parent)
    : QWidget(parent), m_waveform(new WaveformView(0.0f, true, WaveformView::Metrics{}, clock, this)),
      m_error(new SymbolView(QStringLiteral("exclamationmark.circle.fill"), 20, UiStyle::orange(), this)),
      m_notice(new SymbolView(QStringLiteral("info.circle"), 20, UiStyle::white(0.7), this)),
      m_idle(new SymbolView(QStringLiteral("mic.fill"), 18, UiStyle::white(0.7), this))
{
    // The indicator only shows things, so clicks pass through to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignCenter);
    for (QWidget* look : {static_cast<QWidget*>(m_waveform), static_cast<QWidget*>(m_error),
                          static_cast<QWidget*>(m_notice), static_cast<QWidget*>(m_idle)}) {
        row->addWidget(look);
        // Starts on idle, matching m_kind's initial value, so only the microphone is visible
        // before the first setKind.
        look->setVisible(look == m_idle);
    }
}

void StatusIndicator::setKind(Indicator kind, float audioLevel)
{
    m_kind = kind;
    const bool waveform = kind == Indicator::recordingWaveform || kind == Indicator::processingWaveform;
    // While processing the bars only shimmer.
    m_waveform->setAudioLevel(kind == Indicator::recordingWaveform ? audioLevel : 0.0f);
    m_waveform->setVisible(waveform);
    m_error->setVisible(kind == Indicator::error);
    m_notice->setVisible(kind == Indicator::notice);
    m_idle->setVisible(kind == Indicator::idle);
}

void StatusIndicator::setAudioLevel(float level)
{
    // Levels arriving in any other kind are dropped, so the processing shimmer stays undisturbed;
    // setKind hands over a fresh level on the next switch to recording.
    if (m_kind == Indicator::recordingWaveform)
        m_waveform->setAudioLevel(level);
}

int StatusIndicator::lookWidth() const
{
    switch (m_kind) {
    case Indicator::recordingWaveform:
    case Indicator::processingWaveform:
        return m_waveform->sizeHint().width();
    case Indicator::error:
        return m_error->sizeHint().width();
    case Indicator::notice:
        return m_notice->sizeHint().width();
    case Indicator::idle:
        break;
    }
    // Reached for idle, and for any value outside the enum's cases.
    return m_idle->sizeHint().width();
}
