#include "chat/ElidedTextView.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {
const QString kEllipsis = QStringLiteral("…");
}

ElidedTextView::ElidedTextView(const QFont& font, const QColor& color, int maxLines, QWidget* parent)
    : QWidget(parent), m_font(font), m_color(color), m_maxLines(maxLines)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines != 1);
    setSizePolicy(policy);
}

void ElidedTextView::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text.left(layoutLimit));
    updateGeometry();
    update();
}

void ElidedTextView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QStringList ElidedTextView::visibleLines(int width) const
{
    QStringList out;
    for (const Line& line : layoutLines(width))
        out.append(line.text);
    return out;
}

QList<ElidedTextView::Line> ElidedTextView::layoutLines(int width) const
{
    QList<Line> lines;
    const QFontMetricsF fm(m_font);
    if (m_text.isEmpty() || width <= 0) {
        lines.append({QString(), fm.lineSpacing()});
        return lines;
    }
    // Each line break of the text ends a line; QTextLayout takes them as line separators.
    QString text = m_text.left(layoutLimit);
    const bool truncatedInput = text.size() < m_text.size();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const qreal height = qMax(line.height(), fm.lineSpacing());
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last line allowed: what is left, up to its line break, cut to fit.
            QString rest = text.mid(start);
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            const bool more = lineBreak >= 0 || truncatedInput;
            if (lineBreak >= 0)
                rest.truncate(lineBreak);
            QString shown = fm.elidedText(rest, Qt::ElideRight, width);
            if (more && !shown.endsWith(kEllipsis)) {
                shown = fm.elidedText(rest + kEllipsis, Qt::ElideRight, width);
                if (!shown.endsWith(kEllipsis))
                    shown += kEllipsis;
            }
            lines.append({shown, height});
            break;
        }
        QString piece = text.mid(start, line.textLength());
        if (piece.endsWith(QChar::LineSeparator))
            piece.chop(1);
        lines.append({piece, height});
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.append({QString(), fm.lineSpacing()});
    return lines;
}

int ElidedTextView::heightForWidth(int width) const
{
    qreal height = 0;
    for (const Line& line : layoutLines(qMax(1, width)))
        height += line.height;
    return int(std::ceil(height));
}

QSize ElidedTextView::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    qreal widest = 0;
    for (const QString& line : m_text.left(layoutLimit).split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    const int w = int(std::ceil(widest)) + 1;
    if (m_maxLines == 1)
        return QSize(w, heightForWidth(4000));
    return QSize(w, heightForWidth(w));
}

QSize ElidedTextView::minimumSizeHint() const
{
    return QSize(10,
                 m_maxLines == 1 ? sizeHint().height() : int(std::ceil(QFontMetricsF(m_font).lineSpacing())));
}

void ElidedTextView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    qreal y = 0;
    for (const Line& line : layoutLines(width())) {
        // Drawn as plain characters: QPainter::drawText reads no markup.
        p.drawText(QRectF(0, y, width(), line.height),
                   int(m_alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line.text);
        y += line.height;
    }
}
