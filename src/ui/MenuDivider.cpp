#include "ui/MenuDivider.h"

#include "ui/PanelStyle.h"

#include <QVBoxLayout>

MenuDivider::MenuDivider(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 4, 0, 4);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, PanelStyle::secondaryText(0.25));
    line->setPalette(pal);
    l->addWidget(line);
}
