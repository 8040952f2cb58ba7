/*
 * Cuts a text to at most maxLines laid-out lines of width, trims each line and joins them with
 * line breaks.
 */
#include "panel/PanelText.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

QString PanelText::limitLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        lines << part.trimmed();
    }
    layout.endLayout();
    // consumed is the end of the last line laid out, so reaching the text's end means nothing was
    // cut and no ellipsis is added. With maxLines 0 no line is made and an empty string comes
    // back.
    if (consumed >= text.size())
        return lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty()) {
        const QString rest = text.mid(text.lastIndexOf(lines.last(), consumed));
        lines.last() = QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}
