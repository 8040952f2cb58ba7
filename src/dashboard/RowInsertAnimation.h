#pragma once

#include <chrono>

class QAbstractAnimation;
class QWidget;

// How a new row of a list comes in (the word list, the usage rows): it fades in while rising
// 6 px into its place, 0.28 s ease-out, started 25 ms later per position (positions from 0,
// capped at 30). The rise uses the row's own vertical padding, so the list's layout never moves.
class RowInsertAnimation {
public:
    RowInsertAnimation() = delete;

    static constexpr std::chrono::milliseconds duration{280};
    static constexpr std::chrono::milliseconds delayPerPosition{25};
    static constexpr int maxDelayedPositions = 30;
    static constexpr int rise = 6;

    static std::chrono::milliseconds delay(int position);
    // Starts the animation of row (owned by the row, gone when it ends). The row must have a
    // layout with a bottom margin of at least `rise` to move; otherwise it only fades in.
    static QAbstractAnimation* start(QWidget* row, int position);
};
