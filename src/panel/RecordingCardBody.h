#pragma once

#include <QWidget>

class AppState;
class AudioRecorder;
class Clock;
class LiveWaveformView;
class QLabel;
class RecordingTimer;

// The floating card's body while recording (no text arriving yet): the scrolling level history,
// the large elapsed time, and the release hint or, after 2 s of near silence, the orange no-audio
// warning. Each time it comes on screen the history starts afresh.
class RecordingCardBody : public QWidget {
    Q_OBJECT
public:
    RecordingCardBody(const AppState& state, const AudioRecorder& recorder, Clock& clock,
                      QWidget* parent = nullptr);

    // Follows the state: the history runs while recording; the start time of the elapsed time.
    void refresh();
    // Follows the recorder: the level into the history, the warning or the hint.
    void refreshLevels();

protected:
    void showEvent(QShowEvent*) override;

private:
    const AppState& m_state;
    const AudioRecorder& m_recorder;
    LiveWaveformView* m_waveform;
    RecordingTimer* m_timer;
    QWidget* m_noAudioWarning;
    QLabel* m_releaseHint;
};
