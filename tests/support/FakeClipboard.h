#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

// An in-memory clipboard of typed items. `log` records every operation in order ("snapshot",
// "clear", "setText:<text>", "restore", "text").
class FakeClipboard : public Clipboard {
public:
    Snapshot snapshot() override;
    void restore(const Snapshot& snapshot) override;
    void clear() override;
    void setText(const QString& text) override;
    std::optional<QString> text() override;

    // What another program's copy does.
    void setItems(const Snapshot& items) { content = items; }
    static Item textItem(const QString& text);

    Snapshot content;
    QStringList log;
};
