/*
 * Records each chord posted, unless `failing` is set or a copy chord is aimed at the primary
 * selection; such a refused chord never reaches onPost.
 */
#include "FakeKeySynthesizer.h"

bool FakeKeySynthesizer::postChord(Chord chord, Target target)
{
    if (failing)
        return false;
    if (target == Target::primarySelection && chord == Chord::copy) {
        refused << chord;
        return false;
    }
    posted << chord;
    postedTargets << target;
    if (onPost)
        onPost(chord);
    return true;
}
