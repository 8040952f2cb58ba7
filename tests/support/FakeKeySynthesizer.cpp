#include "FakeKeySynthesizer.h"

bool FakeKeySynthesizer::postChord(Chord chord)
{
    if (failing)
        return false;
    posted << chord;
    if (onPost)
        onPost(chord);
    return true;
}
