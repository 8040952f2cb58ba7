#pragma once

#include "wizard/KeyVisual.h"

#include <QString>

// One step of a practice task's flow row: keys to press, or something to say.
struct FlowStep {
    enum class Kind { keys, speak };
    Kind kind = Kind::keys;
    KeyVisual visual; // keys
    QString text;     // speak

    static FlowStep keys(const KeyVisual& visual) { return {Kind::keys, visual, {}}; }
    static FlowStep speak(const QString& text) { return {Kind::speak, {}, text}; }

    bool operator==(const FlowStep&) const = default;
};
