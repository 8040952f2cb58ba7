/*
 * Paints one word row and works out its parts' rectangles from nothing but the row's rect and the
 * fixed sizes in the header: the quote mark at the left, the word between, the delete button at
 * the right. A caller using these same functions to place and test the button gets the same pixels
 * the paint uses. shownText turns a stored word into one line short enough to draw cheaply, and
 * paint draws that text in the word's own direction.
 */
#include "dashboard/DictionaryRow.h"

#include "foundation/Theme.h"
#include "ui/SymbolImage.h"
#include "ui/UiStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

QFont DictionaryRow::font()
{
    return UiStyle::systemFont(13, QFont::Medium);
}

int DictionaryRow::height()
{
    // Computed once on first use: the tallest of 12, 22 and the font's height, plus 20; a 17 px
    // font gives 22 + 20 = 42.
    static const int rowHeight =
        std::max({quoteSide, deleteSide, QFontMetrics(font()).height()}) + 2 * paddingY;
    return rowHeight;
}

QRect DictionaryRow::quoteRect(const QRect& row)
{
    // For a row spanning 0..41, center().y() is 20, so the quote spans 15..26, 15 px clear above
    // and below.
    return {row.left() + paddingX, row.center().y() - quoteSide / 2 + 1, quoteSide, quoteSide};
}

QRect DictionaryRow::deleteButtonRect(const QRect& row)
{
    // right() is the last pixel, hence the +1: a row spanning 0..399 puts the button at 364..385,
    // 14 px from the edge.
    return {row.right() - paddingX - deleteSide + 1, row.center().y() - deleteSide / 2 + 1, deleteSide,
            deleteSide};
}

QRect DictionaryRow::wordRect(const QRect& row)
{
    const int left = quoteRect(row).right() + 1 + spacing;
    const int right = deleteButtonRect(row).left() - spacing;
    // A row too narrow for the quote and button gets an empty word rect rather than a negative
    // width.
    return {left, row.top() + paddingY, std::max(0, right - left), row.height() - 2 * paddingY};
}

QString DictionaryRow::shownText(const QString& word, int width)
{
    // No glyph of the row's font is narrower than a pixel or so: more characters than a few per
    // pixel can never be seen, and laying out all of a 100 KB word would cost every paint.
    const qsizetype bound = std::max(16, 4 * width);
    QString text = word.left(bound);
    // Cutting between a surrogate pair would leave half a character.
    if (text.size() < word.size() && text.back().isHighSurrogate())
        text.chop(1);
    const bool cut = text.size() < word.size();
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    if (cut)
        text += QChar(0x2026);
    return QFontMetrics(font()).elidedText(text, Qt::ElideRight, width);
}

Qt::LayoutDirection DictionaryRow::direction(const QString& word)
{
    return word.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void DictionaryRow::paint(QPainter& p, const QRect& rect, const QString& word, const QString& shown,
                          bool hover, bool focused)
{
    if (hover)
        p.fillRect(rect, UiStyle::withAlpha(Theme::brand(), 0.04));
    p.setRenderHint(QPainter::Antialiasing);
    if (focused) {
        p.setPen(QPen(UiStyle::withAlpha(Theme::brand(), 0.7), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by 2 px so the 2 px pen stays inside the row.
        p.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 6, 6);
    }
    SymbolImage::paint(p, QRectF(quoteRect(rect)), QStringLiteral("quote.opening"),
                       UiStyle::withAlpha(Theme::brandDark(), 0.6));

    p.setFont(font());
    p.setPen(Theme::textPrimary());
    // AlignAbsolute makes left the physical left, so a right-to-left word is laid out in its
    // direction yet starts at the same edge as the others.
    QTextOption option(Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter);
    option.setTextDirection(direction(word));
    option.setWrapMode(QTextOption::NoWrap);
    p.drawText(QRectF(wordRect(rect)), shown, option);

    // The cross in a 22 × 22 frame; its circle and full strength only while the row is hovered.
    const QRect button = deleteButtonRect(rect);
    const qreal opacity = p.opacity();
    // Multiplied rather than set, and restored below, so an opacity the caller already applied
    // still holds.
    p.setOpacity(opacity * (hover ? 1.0 : 0.5));
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(UiStyle::withAlpha(Theme::border(), 0.8));
        p.drawEllipse(QRectF(button));
    }
    // A 10 px bold symbol in the middle.
    SymbolImage::paint(p, QRectF(button.left() + 6, button.top() + 6, 10, 10), QStringLiteral("xmark"),
                       Theme::textTertiary());
    p.setOpacity(opacity);
}
