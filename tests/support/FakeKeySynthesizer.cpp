#include "FakeKeySynthesizer.h"

bool FakeKeySynthesizer::postChord(Chord chord)
{
    if (failing)
        return false;
    if (usesPrimarySelection && chord == Chord::copy) {
        refused << chord;
        return false;
    }
    posted << chord;
    if (onPost)
        onPost(chord);
    return true;
}
