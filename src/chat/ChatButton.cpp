/*
 * Each setter stores one part of the look and repaints, and does nothing when the value is
 * unchanged. paintEvent draws the background, then either the spinning arc or the symbol and text
 * centred as one group, all under the button's opacity and a scale about its centre. sizeHint
 * measures the same symbol, spacing and text that paintEvent lays out, unless a frame size fixes
 * it. The accessible name is kept in step with the text, and with the tooltip while the text is
 * empty, through setLabel and ToolTipChange events.
 */
#include "chat/ChatButton.h"

#include "ui/SymbolImage.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

ChatButton::ChatButton(const QString& symbol, int symbolSize, const QColor& color, const QString& text,
                       const QFont& font, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_color(color), m_font(font)
{
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateAccessibleName();
}

void ChatButton::setBackground(const QColor& color, qreal radius, bool circle)
{
    m_background = color;
    m_backgroundRadius = radius;
    m_circle = circle;
    update();
}

void ChatButton::setFrameSize(const QSize& size)
{
    m_frame = size;
    // The layout can then neither grow nor shrink the button, and sizeHint returns the same size.
    setFixedSize(size);
}

ChatButton::~ChatButton() = default;

void ChatButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    // A symbol appearing or vanishing changes the width sizeHint computes.
    updateGeometry();
    update();
}

void ChatButton::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void ChatButton::setLabel(const QString& text)
{
    if (this->text() == text)
        return;
    setText(text);
    updateAccessibleName();
    updateGeometry();
    update();
}

void ChatButton::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

void ChatButton::setScale(qreal scale)
{
    if (qFuzzyCompare(m_scale, scale))
        return;
    m_scale = scale;
    update();
}

void ChatButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy) {
        // Only the look turns: the spinner's timer belongs to the button and dies with it.
        m_spin = std::make_unique<QTimer>();
        m_spin->setInterval(40);
        connect(m_spin.get(), &QTimer::timeout, this, [this] {
            // 30 degrees every 40 ms makes one turn in 12 ticks, or 480 ms.
            m_spinAngle = (m_spinAngle + 30) % 360;
            update();
        });
        m_spin->start();
    } else {
        // Destroying the timer stops it, so no tick updates the angle after the busy look ends.
        m_spin.reset();
    }
    update();
}

bool ChatButton::event(QEvent* e)
{
    // A tooltip set after construction reaches the accessible name of a symbol-only button here.
    if (e->type() == QEvent::ToolTipChange)
        updateAccessibleName();
    return QAbstractButton::event(e);
}

void ChatButton::updateAccessibleName()
{
    setAccessibleName(text().isEmpty() ? toolTip() : text());
}

QSize ChatButton::sizeHint() const
{
    if (m_frame.isValid())
        return m_frame;
    int w = 0;
    int h = 0;
    if (!m_symbol.isEmpty()) {
        w += m_symbolSize;
        h = m_symbolSize;
    }
    if (!text().isEmpty()) {
        const QFontMetrics fm(m_font);
        if (w > 0)
            w += m_spacing;
        w += fm.horizontalAdvance(text());
        h = qMax(h, fm.height());
    }
    return QSize(w, h);
}

void ChatButton::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    m_hovered = true;
    Q_EMIT hoverChanged(true);
}

void ChatButton::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    m_hovered = false;
    Q_EMIT hoverChanged(false);
}

void ChatButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(m_opacity);
    // Scaling about the centre makes a scale of 0.95 shrink the button in place rather than
    // towards its top-left corner.
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(m_scale, m_scale);
    p.translate(-centre);

    if (m_background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_background);
        if (m_circle)
            p.drawEllipse(QRectF(rect()));
        else
            p.drawRoundedRect(QRectF(rect()), m_backgroundRadius, m_backgroundRadius);
    }
    if (m_busy) {
        // A small indeterminate progress indicator.
        const qreal side = qMin(width(), height()) * 0.7;
        const QRectF ring(centre.x() - side / 2, centre.y() - side / 2, side, side);
        p.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. The negative start moves clockwise as m_spinAngle
        // grows, and the arc spans three quarters of a circle.
        p.drawArc(ring.adjusted(1, 1, -1, -1), -m_spinAngle * 16, 270 * 16);
        return;
    }

    const QFontMetrics fm(m_font);
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : m_symbolSize;
    const int gap = symbolWidth > 0 && textWidth > 0 ? m_spacing : 0;
    const qreal total = symbolWidth + gap + textWidth;
    // The group is centred as a whole: total 60 starts x 30 px left of the centre, so the symbol
    // and text share one midpoint.
    qreal x = centre.x() - total / 2;
    if (symbolWidth > 0) {
        const QRectF box(x, centre.y() - symbolWidth / 2.0, symbolWidth, symbolWidth);
        SymbolImage::paint(p, box, m_symbol, m_color);
        x += symbolWidth + gap;
    }
    if (textWidth > 0) {
        p.setFont(m_font);
        p.setPen(m_color);
        // The box is one pixel wider than the measured advance and as tall as the button, so
        // AlignVCenter centres the line vertically.
        const QRectF box(x, 0, textWidth + 1, height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}
