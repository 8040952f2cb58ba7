/*
 * Pads a horizontal hairline by 4 px above and below, so the divider stands 9 px tall.
 */
#include "ui/MenuDivider.h"

#include "ui/Hairline.h"
#include "ui/UiStyle.h"

#include <QVBoxLayout>

MenuDivider::MenuDivider(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 4, 0, 4);
    l->addWidget(new Hairline(Qt::Horizontal, UiStyle::secondaryText(0.25), this));
}
