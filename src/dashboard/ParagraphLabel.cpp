#include "dashboard/ParagraphLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

ParagraphLabel::ParagraphLabel(const QString& text, const QFont& font, const QColor& color,
                               qreal extraLineSpacing, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color), m_extraLineSpacing(extraLineSpacing)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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

qreal ParagraphLabel::layOut(QTextLayout& layout, const QString& text, const QFont& font, qreal width,
                             qreal extraLineSpacing)
{
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(laidOut);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (!first)
            y += extraLineSpacing;
        first = false;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int ParagraphLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    return int(std::ceil(layOut(layout, m_text, font(), qMax(1, width), m_extraLineSpacing)));
}

QSize ParagraphLabel::sizeHint() const
{
    // As wide as the text on one line, at most a page's width; as tall as it is at that width.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1;
    const int w = qMin(natural, 480);
    return {w, heightForWidth(w)};
}

QSize ParagraphLabel::minimumSizeHint() const
{
    return {0, int(std::ceil(QFontMetricsF(font()).height()))};
}

void ParagraphLabel::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    layOut(layout, m_text, font(), width(), m_extraLineSpacing);
    QPainter p(this);
    p.setPen(m_color);
    layout.draw(&p, QPointF(0, 0));
}
