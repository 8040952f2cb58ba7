#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The system clipboard, read and written as whole items of typed data.
class Clipboard {
public:
    // One item: each of its formats (a MIME type) with its bytes, in the clipboard's order.
    using Item = QList<QPair<QString, QByteArray>>;
    // Every item the clipboard held; empty when it held nothing.
    using Snapshot = QList<Item>;

    virtual ~Clipboard() = default;

    virtual Snapshot snapshot() = 0;
    // Replaces the content with the snapshot's items; an empty snapshot leaves it alone.
    virtual void restore(const Snapshot& snapshot) = 0;
    virtual void clear() = 0;
    virtual void setText(const QString& text) = 0;
    // The plain text held now; nullopt when there is none.
    virtual std::optional<QString> text() = 0;
};
