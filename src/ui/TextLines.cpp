#include "ui/TextLines.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

qreal TextLines::layOut(QTextLayout& layout, const QString& text, const QFont& font, qreal width,
                        int maxLines, qreal extraLineSpacing)
{
    // QTextLayout ends a line at a line separator, not at a line feed; one character for another
    // keeps the positions.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(laidOut);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (int count = 0; maxLines <= 0 || count < maxLines; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (count > 0)
            y += extraLineSpacing;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

namespace {

// The lines wrapped() gives, and whether the text goes on after them.
struct Wrapped {
    QStringList lines;
    bool cut = false;
};

Wrapped wrap(const QString& text, const QFont& font, int width, int maxLines)
{
    // One line more than shown tells whether the text goes on.
    QTextLayout layout;
    TextLines::layOut(layout, text, font, width, maxLines > 0 ? maxLines + 1 : 0);
    const int shown = maxLines > 0 ? std::min(layout.lineCount(), maxLines) : layout.lineCount();
    Wrapped result;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        QString part = text.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        result.lines << part;
    }
    // The last line shown takes the rest of the text, shortened to the width.
    result.cut = shown < layout.lineCount();
    if (result.cut) {
        const QString rest = text.mid(layout.lineAt(shown - 1).textStart()).simplified();
        result.lines.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return result;
}

} // namespace

QStringList TextLines::wrapped(const QString& text, const QFont& font, int width, int maxLines)
{
    return wrap(text, font, width, maxLines).lines;
}

int TextLines::count(const QString& text, const QFont& font, int width)
{
    QTextLayout layout;
    layOut(layout, text, font, width);
    return layout.lineCount();
}

QString TextLines::limitLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (width <= 0)
        return text;
    const Wrapped shown = wrap(text, font, width, maxLines);
    return shown.cut ? shown.lines.join(QLatin1Char('\n')) : text;
}
