#pragma once

#include <QSize>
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

// The collapsed floating panel: the status indicator at the left, the chevron at the right
// (pointing up while the pointer is over the panel, right otherwise), and between them the title
// over the elapsed time or the subtitle, in the middle of the pill where they fit there. Every
// message is shown whole: the pill is 240 x 60 at its smallest and grows to its text, up to
// widestWidth, where the title wraps onto further lines and the pill grows taller instead. Only a
// title of more than maxTitleLines lines there (a long text from the service) is cut, at the tail
// of its last line; its tooltip, its accessible name and the card keep it whole.
class FloatingPill : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize smallestSize{240, 60};
    static constexpr int widestWidth = 400;
    static constexpr int maxTitleLines = 12;

    FloatingPill(const AppState& state, const Settings& settings, const AudioRecorder& recorder, Clock& clock,
                 QWidget* parent = nullptr);

    // Takes the texts and the indicator from the state as it is now, and the size they need.
    void refresh();
    // Takes the recorder's level into the indicator while recording.
    void refreshLevels();
    // Turns the chevron: up while hovering, right otherwise.
    void setHovering(bool hovering);

    // The size the pill needs for what it shows now; the panel takes it while collapsed.
    QSize wantedSize() const { return m_wantedSize; }

    // The title as shown, its lines joined by "\n".
    QString titleText() const;
    // The elapsed time while recording, else the subtitle; empty when none shows.
    QString secondLineText() const;
    // Where the chevron's rotation is going (degrees).
    qreal chevronRotation() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int leftReserve() const;
    int rightReserve() const;
    void layOutTitle(int secondLineWidth);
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
    // The width and height of the lines as laid out for the wanted size.
    QSize m_linesSize;
    QSize m_wantedSize = smallestSize;
};
