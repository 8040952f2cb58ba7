#include "FakeClipboard.h"

Clipboard::Snapshot FakeClipboard::snapshot()
{
    log << QStringLiteral("snapshot");
    return content;
}

void FakeClipboard::restore(const Snapshot& snapshot)
{
    log << QStringLiteral("restore");
    if (!snapshot.isEmpty())
        content = snapshot;
}

void FakeClipboard::clear()
{
    log << QStringLiteral("clear");
    content.clear();
}

void FakeClipboard::setText(const QString& text)
{
    log << QStringLiteral("setText:") + text;
    content = {textItem(text)};
}

std::optional<QString> FakeClipboard::text()
{
    log << QStringLiteral("text");
    for (const Item& item : std::as_const(content))
        for (const auto& [format, bytes] : item)
            if (format == QLatin1String("text/plain"))
                return QString::fromUtf8(bytes);
    return std::nullopt;
}

Clipboard::Item FakeClipboard::textItem(const QString& text)
{
    return {{QStringLiteral("text/plain"), text.toUtf8()}};
}
