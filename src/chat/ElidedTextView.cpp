/*
 * Lays out a bounded prefix of its text into at most maxLines lines, eliding the last, and draws
 * them plainly. Layout, sizing, hit testing and selection all rerun `layoutLines` at a width, so
 * selection positions count in the shown lines joined by one line feed each. Hit testing and
 * highlight use `lineLeft` to follow the drawing's alignment.
 */
#include "chat/ElidedTextView.h"

#include "foundation/L10n.h"
#include "ui/TextLines.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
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
    // A single line has a fixed height and no height-for-width, while more lines trade height for
    // width.
    QSizePolicy policy(QSizePolicy::Preferred, maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines != 1);
    setSizePolicy(policy);
}

void ElidedTextView::setText(const QString& text)
{
    // The same text keeps the current selection; any new text clears it, since positions counted
    // in the old lines would be meaningless.
    if (m_text == text)
        return;
    m_text = text;
    m_selection.clear();
    // Gets only the laid-out prefix, as the drawing does.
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
        // Still one line high, so an empty view keeps the height of a line of text.
        lines.append({QString(), fm.lineSpacing()});
        return lines;
    }
    const QString shownPart = m_text.left(layoutLimit);
    const bool truncatedInput = shownPart.size() < m_text.size();
    QTextLayout layout;
    TextLines::layOut(layout, shownPart, m_font, width, m_maxLines);
    // The text as laid out: its line breaks are line separators.
    const QString text = layout.text();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int start = line.textStart();
        const qreal height = qMax(line.height(), fm.lineSpacing());
        // Reached on the maxLines-th line. For example, with maxLines 2 the first line is
        // appended, the list's size becomes 1, and the second line takes everything left. With
        // maxLines 1 the first line does.
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last line allowed: what is left, up to its line break, cut to fit.
            QString rest = text.mid(start);
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            // The text goes on past this line either at a later line break or beyond the laid-out
            // prefix. Either way the mark must show, even when the rest fits.
            const bool more = lineBreak >= 0 || truncatedInput;
            if (lineBreak >= 0)
                rest.truncate(lineBreak);
            QString shown = fm.elidedText(rest, Qt::ElideRight, width);
            if (more && !shown.endsWith(kEllipsis)) {
                // Eliding the rest with the mark appended makes room for it. If the result still
                // lacks the mark, it is appended.
                shown = fm.elidedText(rest + kEllipsis, Qt::ElideRight, width);
                if (!shown.endsWith(kEllipsis))
                    shown += kEllipsis;
            }
            lines.append({shown, height});
            break;
        }
        QString piece = text.mid(start, line.textLength());
        // Drops the line's own break so the stored line holds only drawn characters.
        if (piece.endsWith(QChar::LineSeparator))
            piece.chop(1);
        lines.append({piece, height});
    }
    // Guards the case where the layout produced no lines, so callers always get at least one.
    if (lines.isEmpty())
        lines.append({QString(), fm.lineSpacing()});
    return lines;
}

int ElidedTextView::heightForWidth(int width) const
{
    qreal height = 0;
    // Heights are summed per line, so a line drawn in a taller fallback font adds its full height.
    for (const Line& line : layoutLines(qMax(1, width)))
        height += line.height;
    return int(std::ceil(height));
}

QSize ElidedTextView::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    qreal widest = 0;
    // The widest paragraph at its natural width, one pixel added for rounding.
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

void ElidedTextView::setSelectable(bool selectable)
{
    m_selectable = selectable;
    // Clears any old selection so that turning selection off leaves nothing highlighted.
    m_selection.clear();
    // Focus only for copying with the keyboard; a click elsewhere gives it back.
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    update();
}

QString ElidedTextView::shownText() const
{
    return visibleLines(width()).join(QLatin1Char('\n'));
}

QString ElidedTextView::selectedText() const
{
    return m_selection.selectedIn(shownText());
}

qreal ElidedTextView::lineLeft(const QString& line) const
{
    const qreal free = width() - QFontMetricsF(m_font).horizontalAdvance(line);
    // Matches where `drawText` puts the line, so highlight and hit testing line up with the
    // glyphs. A line wider than the widget starts at 0.
    if (m_alignment & Qt::AlignHCenter)
        return qMax(0.0, free / 2);
    if (m_alignment & Qt::AlignRight)
        return qMax(0.0, free);
    return 0;
}

qsizetype ElidedTextView::positionAt(const QPointF& point) const
{
    const QList<Line> lines = layoutLines(width());
    qsizetype lineStart = 0;
    qreal y = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines.at(i);
        const bool last = i == lines.size() - 1;
        // A point below every line maps into the last line, and one above the top maps into the
        // first.
        if (point.y() < y + line.height || last) {
            // One line, laid out unbroken at a huge width, so `xToCursor` finds the nearest
            // character boundary within this line's text only.
            QTextLayout layout(line.text, m_font);
            layout.beginLayout();
            QTextLine textLine = layout.createLine();
            if (textLine.isValid())
                textLine.setLineWidth(1e6);
            layout.endLayout();
            const qreal x = point.x() - lineLeft(line.text);
            const qsizetype at = textLine.isValid() ? textLine.xToCursor(x) : 0;
            return lineStart + qBound<qsizetype>(0, at, line.text.size());
        }
        // The +1 counts the line feed `shownText` puts between lines.
        lineStart += line.text.size() + 1;
        y += line.height;
    }
    // `layoutLines` always returns at least one line, so the loop returns on its last line before
    // this point.
    return 0;
}

void ElidedTextView::copySelection() const
{
    DrawnTextSelection::copy(selectedText());
}

void ElidedTextView::mousePressEvent(QMouseEvent* e)
{
    if (!m_selectable || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    m_selection.pressAt(positionAt(e->position()));
    update();
}

void ElidedTextView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_selectable || !(e->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    m_selection.dragTo(positionAt(e->position()));
    update();
}

void ElidedTextView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_selectable || e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // Offered for a middle-click paste where the platform supports it, once the drag is done.
    DrawnTextSelection::offer(selectedText());
}

void ElidedTextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_selectable) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    // The whole shown text.
    m_selection.select(0, shownText().size());
    update();
}

void ElidedTextView::keyPressEvent(QKeyEvent* e)
{
    if (m_selectable && m_selection.copyOrSelectAll(e, shownText())) {
        update();
        return;
    }
    // Esc and the window's keys belong to the window.
    e->ignore();
}

void ElidedTextView::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_selectable || selectedText().isEmpty()) {
        // With nothing selected the event goes on, so the view adds no menu of its own.
        e->ignore();
        return;
    }
    QMenu menu(this);
    menu.addAction(loc(QStringLiteral("复制")), this, &ElidedTextView::copySelection);
    menu.exec(e->globalPos());
}

void ElidedTextView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    const QFontMetricsF fm(m_font);
    qsizetype lineStart = 0;
    qreal y = 0;
    for (const Line& line : layoutLines(width())) {
        // The selected part of this line, behind its text.
        const auto [a, b] = m_selection.within(lineStart, line.text.size());
        if (b > a) {
            const qreal left = lineLeft(line.text);
            const qreal x0 = left + fm.horizontalAdvance(line.text.left(a));
            const qreal x1 = left + fm.horizontalAdvance(line.text.left(b));
            // The highlight spans the advances of the text before each end.
            p.fillRect(QRectF(x0, y, x1 - x0, line.height), QColor(255, 255, 255, 70));
        }
        p.setPen(m_color);
        // Drawn as plain characters: QPainter::drawText reads no markup.
        p.drawText(QRectF(0, y, width(), line.height),
                   int(m_alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line.text);
        // Steps past the line feed so the next line's positions follow on, as `positionAt` counts
        // them.
        lineStart += line.text.size() + 1;
        y += line.height;
    }
}
