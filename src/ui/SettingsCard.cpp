/*
 * Lays children out vertically with the card's padding and spacing and paints the card behind them
 * as a rounded box in the theme's card and border colours.
 */
#include "ui/SettingsCard.h"

#include "foundation/Theme.h"
#include "ui/RoundedBox.h"

#include <QPainter>
#include <QVBoxLayout>

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
}

void SettingsCard::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintRoundedBox(p, rect(), cornerRadius, Theme::cardBg(), Theme::border());
}
