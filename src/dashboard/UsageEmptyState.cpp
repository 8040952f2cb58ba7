/*
 * Stacks a tray symbol, a main line and a smaller hint, all centred, with 60 px above and below
 * and 8 px between; it holds no state, and nothing changes it after construction.
 */
#include "dashboard/UsageEmptyState.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QVBoxLayout>

using UiStyle::systemFont;

UsageEmptyState::UsageEmptyState(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 60, 0, 60);
    column->setSpacing(8);
    column->addWidget(new SymbolView(QStringLiteral("tray"), 28, Theme::textTertiary(), this), 0,
                      Qt::AlignHCenter);
    column->addWidget(new PlainTextLabel(loc(QStringLiteral("还没有用量记录")), systemFont(13),
                                         Theme::textSecondary(), this, Qt::AlignCenter));
    column->addWidget(new PlainTextLabel(loc(QStringLiteral("按下快捷键说话，记录会出现在这里")),
                                         systemFont(11), Theme::textTertiary(), this, Qt::AlignCenter));
}
