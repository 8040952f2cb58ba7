#pragma once

#include <QWidget>

class AudioLevelMeter;
class AudioRecorder;
class QLabel;
class Settings;

// The menu-bar window's red recording block: the pulsing dot, "Recording" and the elapsed time,
// the level meter, the hint how to end the recording (as the transcribe shortcut is set), and past
// 300 s the long-recording note. It follows the recorder and the preferences.
class MenuRecordingBlock : public QWidget {
    Q_OBJECT
public:
    MenuRecordingBlock(const AudioRecorder& recorder, const Settings& settings, QWidget* parent = nullptr);

    // Takes the recorder's time and levels and the preferences' shortcut; true when the block
    // changed its height.
    bool refresh();

    // The long-recording note shows past 300 s (strictly).
    static bool showsLongRecordingNote(double recordingDuration);

    QString durationText() const;
    AudioLevelMeter* levelMeter() const { return m_meter; }
    bool showsLongRecording() const;

private:
    const AudioRecorder& m_recorder;
    const Settings& m_settings;
    QLabel* m_duration;
    QLabel* m_stopHint;
    AudioLevelMeter* m_meter;
    QWidget* m_longNote;
};
