#pragma once

// Whether the program may read other programs' input state and synthesize keys for them.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() = 0;
};
