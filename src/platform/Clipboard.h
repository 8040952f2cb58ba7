#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The system clipboard, read and written as whole items of typed data. Besides the clipboard
// proper, X11 has the primary selection: what was last selected, pasted by terminals such as xterm.
class Clipboard {
public:
    // One item: each of its formats (a MIME type) with its bytes, in the clipboard's order.
    using Item = QList<QPair<QString, QByteArray>>;
    // Every item the clipboard held; empty when it held nothing.
    using Snapshot = QList<Item>;
    enum class Mode { clipboard, selection };
    // The format, and its value, that password managers set beside a secret so that clipboard
    // managers (Klipper, CopyQ, GPaste and others) keep the content out of their history.
    static inline const QString transientHintFormat = QStringLiteral("x-kde-passwordManagerHint");
    static inline const QByteArray transientHintValue = QByteArrayLiteral("secret");

    virtual ~Clipboard() = default;

    virtual Snapshot snapshot(Mode mode = Mode::clipboard) = 0;
    // Replaces the content with the snapshot's items; an empty snapshot leaves it alone.
    virtual void restore(const Snapshot& snapshot, Mode mode = Mode::clipboard) = 0;
    virtual void clear(Mode mode = Mode::clipboard) = 0;
    // Text the user copies: clipboard managers keep it like any other copy.
    virtual void setText(const QString& text, Mode mode = Mode::clipboard) = 0;
    // Text the program only passes through the clipboard on its way to another window (a paste),
    // marked with the transient hint so that clipboard managers leave it out of their history.
    virtual void setTransientText(const QString& text, Mode mode = Mode::clipboard) = 0;
    // The plain text held now; nullopt when there is none.
    virtual std::optional<QString> text(Mode mode = Mode::clipboard) = 0;
    // Grows each time a program (this one included) takes the clipboard or puts new content on it,
    // up to this call: equal answers mean the content has not changed in between. Cheap.
    virtual quint64 changeCount(Mode mode = Mode::clipboard) = 0;
};
