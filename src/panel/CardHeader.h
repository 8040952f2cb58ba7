#pragma once

#include <QWidget>

class AppState;
class AudioRecorder;
class Clock;
class QLabel;
class RecordingTimer;
class Settings;
class StatusIndicator;

// The floating card's header: the status indicator, the status title over the elapsed time (while
// recording) or the subtitle, the collapse button, and the divider below.
class CardHeader : public QWidget {
    Q_OBJECT
public:
    CardHeader(const AppState& state, const Settings& settings, const AudioRecorder& recorder, Clock& clock,
               QWidget* parent = nullptr);

    // Takes the texts and the indicator from the state as it is now.
    void refresh();
    // Takes the recorder's level into the indicator while recording.
    void refreshLevels();

    QString titleText() const;
    // The elapsed time while recording, else the subtitle.
    QString secondLineText() const;

Q_SIGNALS:
    void collapseRequested();

private:
    const AppState& m_state;
    const Settings& m_settings;
    const AudioRecorder& m_recorder;
    StatusIndicator* m_indicator;
    QLabel* m_title;
    QLabel* m_subtitle;
    RecordingTimer* m_timer;
};
