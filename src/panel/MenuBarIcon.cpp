#include "panel/MenuBarIcon.h"

#include "ui/SymbolImage.h"
#include "ui/UiStyle.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

QString MenuBarIcon::symbolName() const
{
    if (m_isRecording)
        return QStringLiteral("waveform.badge.mic");
    if (m_isProcessing)
        return QStringLiteral("waveform.circle");
    return QStringLiteral("waveform");
}

QColor MenuBarIcon::color() const
{
    if (m_isRecording)
        return UiStyle::red();
    if (m_isProcessing)
        return UiStyle::orange();
    // Where the tray names no colour: light, for the dark panels most desktops have; the rim keeps
    // it apart from a light one.
    return m_panelText.value_or(QColor(0xF2, 0xF2, 0xF2));
}

qreal MenuBarIcon::pulseOpacity(qreal phase)
{
    const qreal p = phase - std::floor(phase);
    // Cosine ease: full at the ends of the cycle, faintest in the middle.
    return 0.35 + 0.65 * (0.5 + 0.5 * qCos(2 * M_PI * p));
}

QPixmap MenuBarIcon::pixmap(int size, qreal devicePixelRatio, qreal pulsePhase) const
{
    QColor c = color();
    if (isPulsing())
        c = UiStyle::withAlpha(c, c.alphaF() * pulseOpacity(pulsePhase));
    // The symbol fills the square with a little margin, as a 15 pt symbol does a 22 pt item.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const qreal margin = px * 0.08;
    const QRectF box(margin, margin, px - 2 * margin, px - 2 * margin);
    if (hasRim()) {
        // The symbol drawn in dark around itself, one pixel or so each way, as one layer.
        QImage rim(px, px, QImage::Format_ARGB32_Premultiplied);
        rim.fill(Qt::transparent);
        QPainter r(&rim);
        const qreal w = qMax<qreal>(1, px / 22.0);
        for (const QPointF& d : {QPointF(-w, 0), QPointF(w, 0), QPointF(0, -w), QPointF(0, w),
                                 QPointF(-w, -w), QPointF(w, -w), QPointF(-w, w), QPointF(w, w)})
            SymbolImage::paintDrawn(r, box.translated(d), symbolName(), Qt::black);
        r.end();
        p.setOpacity(0.6);
        p.drawImage(0, 0, rim);
        p.setOpacity(1);
    }
    SymbolImage::paintDrawn(p, box, symbolName(), c);
    p.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon MenuBarIcon::icon(qreal pulsePhase) const
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(pixmap(size, 1.0, pulsePhase));
    return icon;
}
