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
    bool canChange() const override { return changes; }

    bool trusted = true;
    bool changes = true; // as on a desktop where the user grants or withdraws it
    int checks = 0;
};
