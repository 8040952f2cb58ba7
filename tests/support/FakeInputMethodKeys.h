#pragma once

#include "platform/InputMethodKeys.h"

// An input method as a test sets it: none by default; `keys` is what every read() answers.
class FakeInputMethodKeys : public InputMethodKeys {
public:
    std::optional<Keys> read() override
    {
        ++reads;
        return keys;
    }

    // fcitx5 with its default keys that this program's default set could take: Control + Space
    // switches the input method, Control + ; opens its clipboard.
    static Keys fcitx5Defaults();

    std::optional<Keys> keys;
    int reads = 0;
};
