#pragma once

#include <QWidget>

class AppState;
class AudioRecorder;
class Clock;
class LiveWaveformView;
class QLabel;
class RecordingTimer;
class Settings;

// The floating card's body while recording (no text arriving yet): the scrolling level history,
// the large elapsed time, and the hint how to end it or, after 2 s of near silence, the orange no-audio
// warning. Each time it comes on screen the history starts afresh.
class RecordingCardBody : public QWidget {
    Q_OBJECT
public:
    RecordingCardBody(const AppState& state, const Settings& settings, const AudioRecorder& recorder,
                      Clock& clock, QWidget* parent = nullptr);

    // Follows the state: the history runs while recording; the start time of the elapsed time;
    // the hint as the transcribe shortcut is set.
    void refresh();
    // Follows the recorder: the level into the history, the warning or the hint.
    void refreshLevels();

protected:
    void showEvent(QShowEvent*) override;

private:
    const AppState& m_state;
    const Settings& m_settings;
    const AudioRecorder& m_recorder;
    LiveWaveformView* m_waveform;
    RecordingTimer* m_timer;
    QWidget* m_noAudioWarning;
    QLabel* m_stopHint;
};
