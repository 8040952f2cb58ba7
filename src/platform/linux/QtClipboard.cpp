#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

Clipboard::Snapshot QtClipboard::snapshot()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    const QStringList formats = data->formats();
    if (formats.isEmpty())
        return {};
    Item item;
    for (const QString& format : formats) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.append({format, bytes});
    }
    return {item};
}

void QtClipboard::restore(const Snapshot& snapshot)
{
    if (snapshot.isEmpty())
        return;
    auto* data = new QMimeData;
    // One item is all X11 has; later items only add formats the first lacks.
    for (const Item& item : snapshot)
        for (const auto& [format, bytes] : item)
            if (!data->hasFormat(format))
                data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void QtClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

std::optional<QString> QtClipboard::text()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}
