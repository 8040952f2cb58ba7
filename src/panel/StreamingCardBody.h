#pragma once

#include <QWidget>

class AppState;
class Clock;
class RecordingTimer;
class TextScrollArea;

// The floating card's body while text arrives during a recording: a row with the pulsing red dot,
// "REC", the elapsed time and a collapse button, over the text so far, kept scrolled to its end.
class StreamingCardBody : public QWidget {
    Q_OBJECT
public:
    StreamingCardBody(const AppState& state, Clock& clock, QWidget* parent = nullptr);

    // Follows the state: the text so far and the start time of the elapsed time.
    void refresh();

Q_SIGNALS:
    void collapseRequested();

private:
    const AppState& m_state;
    RecordingTimer* m_timer;
    TextScrollArea* m_text;
};
