#pragma once

#include "platform/Clipboard.h"
#include "platform/linux/X11Support.h"

// The desktop clipboard and primary selection through QClipboard. X11 holds one item per
// selection, so a snapshot has at most one item, with every format its owner offers. Changes of
// content are counted from the X server's owner-change events (XFixes) on a connection of its own.
class QtClipboard final : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    Snapshot snapshot(Mode mode = Mode::clipboard) override;
    void restore(const Snapshot& snapshot, Mode mode = Mode::clipboard) override;
    void clear(Mode mode = Mode::clipboard) override;
    void setText(const QString& text, Mode mode = Mode::clipboard) override;
    void setTransientText(const QString& text, Mode mode = Mode::clipboard) override;
    std::optional<QString> text(Mode mode = Mode::clipboard) override;
    // One round trip to the X server. Without XFixes every call answers a new count, so no content
    // is ever taken for unchanged.
    quint64 changeCount(Mode mode = Mode::clipboard) override;

private:
    Display* m_display = nullptr;
    int m_fixesEvent = 0;
    unsigned long m_clipboardAtom = 0;
    quint64 m_changes[2] = {0, 0};
};
