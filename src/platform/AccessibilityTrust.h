#pragma once

// Whether the program may read other programs' input state and synthesize keys for them.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() = 0;
    // False where the answer cannot change while the program runs: nobody needs to ask again.
    virtual bool canChange() const = 0;
};
