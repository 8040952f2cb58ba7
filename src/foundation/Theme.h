#pragma once

#include <QColor>

// The program's palette, shared by the login view, the dashboard and the setup wizard. Every
// colour is opaque sRGB; each is made once, on first use.
namespace Theme {
const QColor& bg();            // window and page background
const QColor& cardBg();        // card background (white)
const QColor& cardBgAlt();     // alternate card and input background
const QColor& border();        // borders, hairlines and dividers
const QColor& textPrimary();   // primary text
const QColor& textSecondary(); // secondary text
const QColor& textTertiary();  // tertiary text; fill of a disabled ink button
const QColor& inkBlack();      // fill of the dark (ink) buttons
const QColor& inkHover();      // fill of an ink button while it is pressed
const QColor& brand();         // brand accent
const QColor& brandDark();     // darker brand accent
const QColor& statusOrange();  // amber states and warnings
const QColor& statusRed();     // errors and red warnings
const QColor& statusRedDark(); // dark red accent
} // namespace Theme
