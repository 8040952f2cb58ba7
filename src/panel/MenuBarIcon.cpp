#include "panel/MenuBarIcon.h"

#include "ui/SymbolImage.h"
#include "ui/UiStyle.h"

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
    return UiStyle::primaryText();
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
        c.setAlphaF(float(c.alphaF() * pulseOpacity(pulsePhase)));
    // The symbol fills the square with a little margin, as a 15 pt symbol does a 22 pt item.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const qreal margin = px * 0.08;
    SymbolImage::paintDrawn(p, QRectF(margin, margin, px - 2 * margin, px - 2 * margin), symbolName(), c);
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
