/*
 * Draws a two-part headline that wraps to the widget's width, its first part in the primary text
 * colour and its second in a horizontal gradient stretched over that part alone. Size follows
 * height-for-width: heightForWidth lays the text out through TextLines at the given width, and
 * sizeHint asks for the width of one unwrapped line. A paint lays the text out twice, first to
 * measure where the second part falls, then again with both colour formats.
 */
#include "dashboard/HeadlineHero.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/TextLines.h"
#include "ui/UiStyle.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

HeadlineHero::HeadlineHero(QWidget* parent)
    : QWidget(parent), m_first(loc(QStringLiteral("按下说话，"))),
      m_second(loc(QStringLiteral("AI 帮你写完。")))
{
    QFont f = UiStyle::systemFont(28, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    setFont(f);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets layouts ask for the height at each width, so the wrapped lines get room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<QColor> HeadlineHero::gradientStops()
{
    return {QColor(124, 58, 237), QColor(217, 70, 239), QColor(245, 158, 11)};
}

int HeadlineHero::heightForWidth(int width) const
{
    QTextLayout layout;
    // At least 1 px wide, so a widget of no width still gets a layout.
    return int(std::ceil(TextLines::layOut(layout, text(), font(), qMax(1, width))));
}

QSize HeadlineHero::sizeHint() const
{
    const int w = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 2;
    return {w, heightForWidth(w)};
}

QSize HeadlineHero::minimumSizeHint() const
{
    // Width 0 lets the headline shrink and wrap; its height follows the current width, or the
    // hint's before it has one.
    return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())};
}

void HeadlineHero::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    TextLines::layOut(layout, text(), font(), width());

    // The second run's horizontal extent, over every line it spans.
    const int secondStart = int(m_first.size());
    const int end = int(text().size());
    // Start inverted so min and max close in on the part's extent; if no line holds it, the
    // gradient below is kept at least 1 px wide.
    qreal left = width();
    qreal right = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = qMax(secondStart, line.textStart());
        const int to = qMin(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        left = qMin(left, line.cursorToX(from));
        right = qMax(right, line.cursorToX(to));
    }
    QLinearGradient gradient(left, 0, qMax(right, left + 1), 0);
    const auto stops = gradientStops();
    for (int i = 0; i < stops.size(); ++i)
        gradient.setColorAt(qreal(i) / (stops.size() - 1), stops[i]);

    QTextLayout::FormatRange first;
    first.start = 0;
    first.length = secondStart;
    first.format.setForeground(Theme::textPrimary());
    QTextLayout::FormatRange second;
    second.start = secondStart;
    second.length = end - secondStart;
    second.format.setForeground(QBrush(gradient));

    // The runs' colours are formats of the text, set before it is laid out again (the gradient
    // needs the extent the first layout measured).
    QTextLayout coloured;
    coloured.setFormats({first, second});
    TextLines::layOut(coloured, text(), font(), width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    coloured.draw(&p, QPointF(0, 0));
}
