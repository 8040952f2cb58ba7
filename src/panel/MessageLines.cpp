/*
 * Breaks a message into display lines with TextLines and reads each line's text back out of the
 * layout. It returns either all lines or a capped number, with the overflow elided.
 */
#include "panel/MessageLines.h"

#include "ui/TextLines.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <algorithm>

QStringList MessageLines::wrapped(const QString& text, const QFont& font, int width, int maxLines)
{
    // One line more than shown tells whether the text goes on.
    QTextLayout layout;
    TextLines::layOut(layout, text, font, width, maxLines > 0 ? maxLines + 1 : 0);
    const int shown = maxLines > 0 ? std::min(layout.lineCount(), maxLines) : layout.lineCount();
    QStringList lines;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        QString part = text.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        lines << part;
    }
    // This is true only when the extra line was laid out. The last shown line is then replaced by
    // all the text from its start on, squeezed onto one line and cut with an ellipsis at width.
    if (shown < layout.lineCount()) {
        const QString rest = text.mid(layout.lineAt(shown - 1).textStart()).simplified();
        lines.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

int MessageLines::count(const QString& text, const QFont& font, int width)
{
    QTextLayout layout;
    TextLines::layOut(layout, text, font, width);
    return layout.lineCount();
}
