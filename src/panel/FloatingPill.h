#pragma once

#include <QWidget>

class AppState;
class AudioRecorder;
class Clock;
class QLabel;
class QPropertyAnimation;
class RecordingTimer;
class Settings;
class StatusIndicator;
class SymbolView;

// The collapsed floating panel, 240 x 60: the status indicator at the left, the chevron at the
// right (pointing up while the pointer is over the panel, right otherwise), and between them the
// title over the elapsed time or the subtitle, in the middle of the pill where they fit there. A
// line too long for the room between icon and chevron is cut at the tail; the title's tooltip
// keeps the whole text.
class FloatingPill : public QWidget {
    Q_OBJECT
public:
    FloatingPill(const AppState& state, const Settings& settings, const AudioRecorder& recorder, Clock& clock,
                 QWidget* parent = nullptr);

    // Takes the texts and the indicator from the state as it is now.
    void refresh();
    // Takes the recorder's level into the indicator while recording.
    void refreshLevels();
    // Turns the chevron: up while hovering, right otherwise.
    void setHovering(bool hovering);

    QString titleText() const;
    // The elapsed time while recording, else the subtitle; empty when none shows.
    QString secondLineText() const;
    // Where the chevron's rotation is going (degrees).
    qreal chevronRotation() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLines();

    const AppState& m_state;
    const Settings& m_settings;
    const AudioRecorder& m_recorder;
    StatusIndicator* m_indicator;
    SymbolView* m_chevron;
    QPropertyAnimation* m_chevronAnimation;
    QWidget* m_lines;
    QLabel* m_title;
    QLabel* m_subtitle;
    RecordingTimer* m_timer;
    QString m_fullTitle;
    QString m_fullSubtitle;
};
