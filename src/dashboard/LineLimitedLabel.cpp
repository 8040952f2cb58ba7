#include "dashboard/LineLimitedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, QWidget* parent)
    : PlainTextLabel(text, parent), m_fullText(text), m_maxLines(maxLines)
{
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString LineLimitedLabel::limitedText(int width) const
{
    if (width <= 0)
        return m_fullText;
    // Line breaks of the text end lines as in the label.
    QString laidOut = m_fullText;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        lines << m_fullText.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (!more)
        return m_fullText;
    // The last line shown takes the rest of the text, shortened to the width.
    const QString rest = m_fullText.mid(lastStart).simplified();
    lines.last() = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
    return lines.join(QLatin1Char('\n'));
}

int LineLimitedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, qMax(1, inner), 100000),
                                                           Qt::TextWordWrap, limitedText(inner));
    return bounds.height() + m.top() + m.bottom();
}

QSize LineLimitedLabel::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event)
{
    const QMargins m = contentsMargins();
    const QString shown = limitedText(event->size().width() - m.left() - m.right());
    if (shown != text())
        setText(shown);
    PlainTextLabel::resizeEvent(event);
}
