#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {
// Selection-protocol targets that Qt lists beside the data formats of another program's
// clipboard; they describe the transfer, not the content, and must not be copied back.
bool isProtocolTarget(const QString& format)
{
    static const QStringList targets{QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
                                     QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
                                     QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
                                     QStringLiteral("INSERT_PROPERTY"), QStringLiteral("CLIPBOARD_MANAGER")};
    return targets.contains(format);
}
} // namespace

Clipboard::Snapshot QtClipboard::snapshot()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    const QStringList formats = data->formats();
    Item item;
    for (const QString& format : formats) {
        if (isProtocolTarget(format))
            continue;
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.append({format, bytes});
    }
    if (item.isEmpty())
        return {};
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
