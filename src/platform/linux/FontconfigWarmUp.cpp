#include "platform/linux/FontconfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace {

// Asks for the fonts `family` resolves to at `weight`, the way Qt's font database does for a
// fallback list (FcFontSort) and for a face (FcFontMatch), and throws the answers away.
void ask(FcConfig* config, const char* family, int weight, const char* language)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    if (language)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result))
        FcFontSetDestroy(sorted);
    if (FcPattern* match = FcFontMatch(config, pattern, &result))
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
}

void warmUp()
{
    // Our own reference: the configuration stays alive until we are done even if Qt lets go of it.
    FcConfig* config = FcConfigReference(nullptr);
    if (!config)
        return;
    for (const int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD}) {
        ask(config, "sans-serif", weight, nullptr);
        ask(config, "sans-serif", weight, "zh-cn");
    }
    FcConfigDestroy(config);
}

} // namespace

FontconfigWarmUp::FontconfigWarmUp() : m_thread(warmUp) {}

FontconfigWarmUp::~FontconfigWarmUp()
{
    finish();
}

void FontconfigWarmUp::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}
