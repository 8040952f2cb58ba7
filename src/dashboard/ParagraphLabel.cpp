/*
 * Lays out the paragraph through TextLines::layOut both to size the label and to paint it, so the
 * height it asks for matches what it draws.
 */
#include "dashboard/ParagraphLabel.h"

#include "ui/TextLines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

ParagraphLabel::ParagraphLabel(const QString& text, const QFont& font, const QColor& color,
                               qreal extraLineSpacing, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color), m_extraLineSpacing(extraLineSpacing)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a wrapping layout give the label the height its text needs at the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ParagraphLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

int ParagraphLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    // The return value of layOut is taken as the height and rounded up. A width below 1 is raised
    // to 1, so a label that has no size yet still lays out.
    return int(std::ceil(TextLines::layOut(layout, m_text, font(), qMax(1, width), 0, m_extraLineSpacing)));
}

QSize ParagraphLabel::sizeHint() const
{
    // As wide as the text on one line, at most a page's width; as tall as it is at that width.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1;
    // Example: a text measuring 300.2 px gives 301 + 1 = 302 px. A text of 900 px is held to 480
    // and wraps.
    const int w = qMin(natural, 480);
    return {w, heightForWidth(w)};
}

QSize ParagraphLabel::minimumSizeHint() const
{
    // It has no minimum width, so it can shrink and wrap, and it is at least one line tall.
    return {0, int(std::ceil(QFontMetricsF(font()).height()))};
}

void ParagraphLabel::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    TextLines::layOut(layout, m_text, font(), width(), 0, m_extraLineSpacing);
    QPainter p(this);
    p.setPen(m_color);
    layout.draw(&p, QPointF(0, 0));
}
