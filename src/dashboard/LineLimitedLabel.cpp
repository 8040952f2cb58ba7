/*
 * Keeps the whole text in m_fullText and shows the cut made by TextLines::limitLines.
 * heightForWidth measures that cut, and resizeEvent swaps it into the label, both at the width
 * left after margins, so the height asked for matches the text shown.
 */
#include "dashboard/LineLimitedLabel.h"

#include "ui/TextLines.h"

#include <QFontMetrics>
#include <QResizeEvent>

LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, QWidget* parent)
    : PlainTextLabel(text, parent), m_fullText(text), m_maxLines(maxLines)
{
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ignored lets the layout give any width; the height follows heightForWidth.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString LineLimitedLabel::limitedText(int width) const
{
    return TextLines::limitLines(m_fullText, font(), width, m_maxLines);
}

int LineLimitedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    // A 100000-tall rect leaves the height unbounded, and qMax keeps the width at least 1 when
    // margins exceed the width.
    const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, qMax(1, inner), 100000),
                                                           Qt::TextWordWrap, limitedText(inner));
    return bounds.height() + m.top() + m.bottom();
}

QSize LineLimitedLabel::sizeHint() const
{
    // 300 is used before the widget has any width.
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
    // setText runs only when the cut text differs from what is shown.
    if (shown != text())
        setText(shown);
    PlainTextLabel::resizeEvent(event);
}
