/*
 * Each palette function declared in Theme.h is defined here by one macro. The colour is a
 * function-local static, so it is built on the first call (C++ initialises a static local once,
 * even when first calls race), and every later call returns a reference to that same object.
 */
#include "foundation/Theme.h"

// The arguments go straight to a QColor constructor, so an entry takes either RGB components or a
// Qt::GlobalColor. The macro is undefined at the end of the file.
#define THEME_COLOUR(name, ...)                                                                              \
    const QColor& name()                                                                                     \
    {                                                                                                        \
        static const QColor colour(__VA_ARGS__);                                                             \
        return colour;                                                                                       \
    }

namespace Theme {
THEME_COLOUR(bg, 250, 250, 250)
THEME_COLOUR(cardBg, Qt::white)
THEME_COLOUR(cardBgAlt, 245, 245, 245)
THEME_COLOUR(border, 229, 229, 229)
THEME_COLOUR(textPrimary, 10, 10, 10)
THEME_COLOUR(textSecondary, 115, 115, 115)
THEME_COLOUR(textTertiary, 163, 163, 163)
THEME_COLOUR(inkBlack, 10, 10, 10) // the same value as textPrimary, kept as its own name
THEME_COLOUR(inkHover, 38, 38, 38)
THEME_COLOUR(brand, 167, 139, 250)
THEME_COLOUR(brandDark, 139, 92, 246)
THEME_COLOUR(statusOrange, 255, 159, 10)
THEME_COLOUR(statusRed, 255, 69, 58)
THEME_COLOUR(statusRedDark, 217, 53, 39)
} // namespace Theme

#undef THEME_COLOUR
