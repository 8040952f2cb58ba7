#pragma once

#include "platform/Clipboard.h"
#include "platform/linux/X11Support.h"

#include <memory>
#include <optional>

class X11TransientSelectionFilter;

// The desktop clipboard and primary selection through QClipboard. X11 holds one item per
// selection, so a snapshot has at most one item, with every format its owner offers. Changes of
// content are counted from the X server's owner-change events (XFixes) on a connection of its own.
// Transient text is meant for the window focused as it goes onto the selection: requests for it
// are judged by the time it really went there (X11TransientSelectionFilter).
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
    struct OwnerChange {
        unsigned long owner = 0; // None when the selection went with its owner
        unsigned long time = 0;  // the server's time of the change
    };
    // Counts the owner changes in our queue; the last one of each selection is kept.
    void readOwnerChanges();

    Display* m_display = nullptr;
    std::unique_ptr<X11TransientSelectionFilter> m_requests;
    std::optional<OwnerChange> m_lastChange[2];
    int m_fixesEvent = 0;
    unsigned long m_clipboardAtom = 0;
    quint64 m_changes[2] = {0, 0};
};
