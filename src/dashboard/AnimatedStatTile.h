#pragma once

#include "ui/SettingsCard.h"

#include <functional>

class Clock;
class PlainTextLabel;

// A card with a caption and a number that counts to its value: 18 steps 25 ms apart with a cubic
// ease-out, from whatever it shows at that moment. It starts at 0, counts to its value when it
// first comes on screen, and to every new value after that. The steps belong to the tile, so they
// stop with it.
class AnimatedStatTile : public SettingsCard {
    Q_OBJECT
public:
    using Display = std::function<QString(qint64)>;

    static constexpr int steps = 18;
    static constexpr std::chrono::milliseconds stepInterval{25};

    AnimatedStatTile(Clock& clock, Display display, const QString& label, const QString& icon,
                     QWidget* parent = nullptr);

    qint64 value() const { return m_value; }
    // The value to show; a change while the tile is on screen counts to it.
    void setValue(qint64 value);
    // The number drawn now.
    qint64 shown() const { return m_shown; }
    QString shownText() const;

    // Counts from the number shown now to target.
    void animateTo(qint64 target);
    // The number step i (1...steps) of a count from start to target shows.
    static qint64 stepValue(qint64 start, qint64 target, int i);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setShown(qint64 value);

    Clock& m_clock;
    Display m_display;
    qint64 m_value = 0;
    qint64 m_shown = 0;
    bool m_appeared = false;
    PlainTextLabel* m_number;
};
