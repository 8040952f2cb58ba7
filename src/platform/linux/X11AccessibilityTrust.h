#pragma once

#include "platform/AccessibilityTrust.h"

#include <optional>

// On X11 nothing grants or withholds trust per program: the program can watch keys and
// synthesize them exactly when the display offers the XTEST and XInput 2 extensions. A server's
// extensions are set up when it starts and stay until it ends (and the program with it, as Qt ends
// with its display connection), so the display is asked once and the answer kept.
class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    bool isTrusted() override;
    bool canChange() const override { return false; }

private:
    std::optional<bool> m_trusted;
};
