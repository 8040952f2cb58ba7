#pragma once

#include "platform/Clipboard.h"

// The desktop clipboard through QClipboard. X11 holds one item per clipboard, so a snapshot has
// at most one item, with every format its owner offers.
class QtClipboard final : public Clipboard {
public:
    Snapshot snapshot() override;
    void restore(const Snapshot& snapshot) override;
    void clear() override;
    void setText(const QString& text) override;
    std::optional<QString> text() override;
};
