#pragma once

#include "platform/AccessibilityTrust.h"

// On X11 nothing grants or withholds trust per program: the program can watch keys and
// synthesize them exactly when the display offers the XTEST and XInput 2 extensions.
class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    bool isTrusted() override;
};
