#include "ui/TextLines.h"

#include <QFontMetrics>
#include <QStringList>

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

QString TextLines::limitLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (width <= 0)
        return text;
    // One line more than shown tells whether the text goes on.
    QTextLayout layout;
    layOut(layout, text, font, width, maxLines + 1);
    if (layout.lineCount() <= maxLines)
        return text;
    QStringList lines;
    for (int i = 0; i < maxLines; ++i) {
        const QTextLine line = layout.lineAt(i);
        QString part = text.mid(line.textStart(), line.textLength());
        if (part.endsWith(QLatin1Char('\n')))
            part.chop(1);
        lines << part;
    }
    // The last line shown takes the rest of the text, shortened to the width.
    if (!lines.isEmpty()) {
        const QString rest = text.mid(layout.lineAt(maxLines - 1).textStart()).simplified();
        lines.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}
