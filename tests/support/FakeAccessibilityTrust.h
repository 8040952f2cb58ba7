#pragma once

#include "platform/AccessibilityTrust.h"

// Trust as the test sets it; counts the checks.
class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    bool isTrusted() override
    {
        ++checks;
        return trusted;
    }

    bool trusted = true;
    int checks = 0;
};
