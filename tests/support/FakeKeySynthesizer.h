#pragma once

#include "platform/KeySynthesizer.h"

#include <QList>
#include <functional>

// Records the chords posted. `onPost` plays the focused application (it may read or change the
// clipboard); `failing` makes every chord impossible to create. With `usesPrimarySelection` the
// focused window plays xterm: a copy chord is refused (recorded in `refused`), nothing posted.
// The focused window holds the primary selection unless `primarySelectionHeldElsewhere`.
class FakeKeySynthesizer : public KeySynthesizer {
public:
    Target focusedTarget() override
    {
        ++focusQueries;
        return usesPrimarySelection ? Target::primarySelection : Target::plain;
    }
    bool focusedWindowOwnsPrimarySelection() override { return !primarySelectionHeldElsewhere; }
    using KeySynthesizer::postChord;
    bool postChord(Chord chord, Target target) override;

    QList<Chord> posted;
    QList<Target> postedTargets; // the window kind each posted chord was made for
    QList<Chord> refused;
    std::function<void(Chord)> onPost;
    bool failing = false;
    bool usesPrimarySelection = false;
    bool primarySelectionHeldElsewhere = false;
    int focusQueries = 0; // how often the focused window's kind was asked
};
