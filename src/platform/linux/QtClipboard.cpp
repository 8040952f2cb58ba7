#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <optional>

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

// Text targets whose bytes follow from the text itself, so they need not be asked of the other
// program (each ask is a round trip to it on this thread, right before the paste): the same text
// in UTF-8, and COMPOUND_TEXT, which for Latin-1 text (tab and the printable characters) is that
// text in Latin-1. Qt answers UTF8_STRING, STRING and TEXT from the text by
// itself.
std::optional<QByteArray> derivedFromText(const QString& format, const QString& text)
{
    // Toolkits end the lines of these targets each their own way (GTK with CR LF): ask for them.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return std::nullopt;
    if (format == QLatin1String("text/plain;charset=utf-8"))
        return text.toUtf8();
    if (format == QLatin1String("COMPOUND_TEXT")) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (!(u == u'\t' || (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff)))
                return std::nullopt;
        }
        return text.toLatin1();
    }
    return std::nullopt;
}

} // namespace

Clipboard::Snapshot QtClipboard::snapshot()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    const QStringList formats = data->formats();
    const QString textFormat = QStringLiteral("text/plain");
    QByteArray textBytes;
    std::optional<QString> text; // only when its bytes are well-formed UTF-8
    if (formats.contains(textFormat)) {
        textBytes = data->data(textFormat);
        const QString decoded = QString::fromUtf8(textBytes);
        if (!textBytes.isNull() && decoded.toUtf8() == textBytes)
            text = decoded;
    }
    Item item;
    for (const QString& format : formats) {
        if (isProtocolTarget(format))
            continue;
        if (format == textFormat) {
            if (!textBytes.isNull())
                item.append({format, textBytes});
            continue;
        }
        if (text)
            if (std::optional<QByteArray> derived = derivedFromText(format, *text)) {
                item.append({format, *derived});
                continue;
            }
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
