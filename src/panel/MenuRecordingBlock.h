#pragma once

#include <QWidget>

class AudioLevelMeter;
class AudioRecorder;
class QLabel;

// The menu-bar window's red recording block: the pulsing dot, "Recording" and the elapsed time,
// the level meter, the release hint, and past 300 s the long-recording note. It follows the
// recorder.
class MenuRecordingBlock : public QWidget {
    Q_OBJECT
public:
    explicit MenuRecordingBlock(const AudioRecorder& recorder, QWidget* parent = nullptr);

    // Takes the recorder's time and levels; true when the block changed its height.
    bool refresh();

    // The long-recording note shows past 300 s (strictly).
    static bool showsLongRecordingNote(double recordingDuration);

    QString durationText() const;
    AudioLevelMeter* levelMeter() const { return m_meter; }
    bool showsLongRecording() const;

private:
    const AudioRecorder& m_recorder;
    QLabel* m_duration;
    AudioLevelMeter* m_meter;
    QWidget* m_longNote;
};
