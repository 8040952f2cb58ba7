/*
 * Shows the signed-in phone number under a caption on a card it paints itself. A drop shadow
 * effect renders the whole widget. setPhone and phone() go straight to the label.
 */
#include "dashboard/ProfileCard.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/RoundedBox.h"
#include "ui/UiStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using UiStyle::systemFont;

namespace {
QColor brand(qreal alpha)
{
    // The brand colour at a given opacity, used here from 0.03 to 0.25 for the shadow, the tint
    // and the outline.
    return UiStyle::withAlpha(Theme::brand(), alpha);
}
} // namespace

ProfileCard::ProfileCard(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(18);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    QFont captionFont = systemFont(10, QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    // The caption is upper-cased after translation, which changes only scripts that have letter
    // case.
    column->addWidget(new PlainTextLabel(loc(QStringLiteral("登录手机号")).toUpper(), captionFont,
                                         Theme::brandDark(), this));
    QFont phoneFont = systemFont(30, QFont::Bold);
    phoneFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_phone = new PlainTextLabel(QStringLiteral("-"), phoneFont, Theme::textPrimary(), this);
    m_phone->setObjectName(QStringLiteral("phone"));
    // The number cannot be selected with the mouse or keyboard.
    m_phone->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(m_phone);
    row->addLayout(column);
    row->addStretch();

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(brand(0.08));
    shadow->setBlurRadius(14 * 2);
    shadow->setOffset(0, 4);
    // The effect draws the shadow from what the widget paints, so it follows the shape drawn in
    // paintEvent.
    setGraphicsEffect(shadow);
}

void ProfileCard::setPhone(const QString& phone)
{
    m_phone->setText(phone);
}

QString ProfileCard::phone() const
{
    return m_phone->text();
}

void ProfileCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The tint runs from corner to corner of the outline, which lies half a pixel inside.
    const QRectF outlineRect = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(outlineRect.topLeft(), outlineRect.bottomRight());
    // The fill fades from 18 % brand opacity at the top left to 3 % at the bottom right, under a
    // 25 % brand outline.
    fill.setColorAt(0, brand(0.18));
    fill.setColorAt(1, brand(0.03));
    paintRoundedBox(p, rect(), 14, fill, brand(0.25));
}
