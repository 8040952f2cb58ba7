#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

// An in-memory clipboard and primary selection of typed items. `log` records every operation in
// order ("snapshot", "clear", "setText:<text>", "restore", "text"; those on the primary selection
// begin with "selection ", such as "selection setText:<text>"). Transient text is logged as
// "setText:<text>" too; its item carries the transient hint beside the text (transientItem()).
// changeCount() grows with every change made through the interface or setItems();
// `changeCountCalls` counts its calls.
class FakeClipboard : public Clipboard {
public:
    Snapshot snapshot(Mode mode = Mode::clipboard) override;
    void restore(const Snapshot& snapshot, Mode mode = Mode::clipboard) override;
    void clear(Mode mode = Mode::clipboard) override;
    void setText(const QString& text, Mode mode = Mode::clipboard) override;
    void setTransientText(const QString& text, Mode mode = Mode::clipboard) override;
    std::optional<QString> text(Mode mode = Mode::clipboard) override;
    quint64 changeCount(Mode mode = Mode::clipboard) override;

    // What another program's copy (or selection, for the primary selection) does.
    void setItems(const Snapshot& items, Mode mode = Mode::clipboard);
    static Item textItem(const QString& text);
    // The item setTransientText() puts: the text with the transient hint.
    static Item transientItem(const QString& text);

    Snapshot content;   // the clipboard
    Snapshot selection; // the primary selection
    QStringList log;
    int changeCountCalls = 0;

private:
    Snapshot& store(Mode mode) { return mode == Mode::selection ? selection : content; }
    void note(Mode mode, const QString& operation);
    void changed(Mode mode) { ++m_changes[mode == Mode::selection ? 1 : 0]; }

    quint64 m_changes[2] = {0, 0};
};
