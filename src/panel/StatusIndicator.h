#pragma once

#include "panel/FloatingStatus.h"

#include <QWidget>

class Clock;
class SymbolView;
class WaveformView;

// The status indicator of the pill and the card's header: the five-bar level indicator while
// recording (following the level) and while processing (shimmer only), else the error, notice or
// microphone symbol. One of its looks shows at a time, centred in the room it is given.
class StatusIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StatusIndicator(Clock& clock, QWidget* parent = nullptr);

    FloatingStatus::Indicator kind() const { return m_kind; }
    // Shows the look of kind; the level is the recorder's, used while recording.
    void setKind(FloatingStatus::Indicator kind, float audioLevel);
    // The recorder's level; followed only while recording.
    void setAudioLevel(float level);
    // The width of the look shown now, which sits centred in the indicator's frame.
    int lookWidth() const;

private:
    FloatingStatus::Indicator m_kind = FloatingStatus::Indicator::idle;
    WaveformView* m_waveform;
    SymbolView* m_error;
    SymbolView* m_notice;
    SymbolView* m_idle;
};
