/*
 * Builds a static, centred column: an 80 px brand-tinted disc holding a check mark, a headline,
 * and a hint that names the Next button by its label. The page has no state or signals and is
 * built once by its owner.
 */
#include "wizard/PracticeAllDonePage.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"
#include "wizard/RoundedPanel.h"

#include <QVBoxLayout>

PracticeAllDonePage::PracticeAllDonePage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(14);
    // A radius of 40 is half the fixed 80 px size, so the panel draws as a circle.
    auto* disc = new RoundedPanel(40, UiStyle::withAlpha(Theme::brand(), 0.12), Qt::transparent, this);
    disc->setFixedSize(80, 80);
    auto* discLayout = new QVBoxLayout(disc);
    discLayout->setContentsMargins(0, 0, 0, 0);
    discLayout->addWidget(new SymbolView(QStringLiteral("checkmark"), 36, Theme::brand(), disc), 0,
                          Qt::AlignCenter);
    layout->addWidget(disc, 0, Qt::AlignHCenter);
    // The headline is centred by the label's own alignment, because the layout adds it at full
    // width.
    layout->addWidget(new PlainTextLabel(loc(QStringLiteral("四题全通过，你已经会用 声笺 了")),
                                         UiStyle::systemFont(16, QFont::DemiBold), Theme::textPrimary(), this,
                                         Qt::AlignCenter));
    // Names the button by the label it shows.
    layout->addWidget(new PlainTextLabel(loc(QStringLiteral("点右下角「%@」继续。"))
                                             .replace(QStringLiteral("%@"), loc(QStringLiteral("Next"))),
                                         UiStyle::systemFont(12), Theme::textSecondary(), this,
                                         Qt::AlignCenter));
    // The stretch takes the leftover height, so the content stays near the top below the 24 px
    // margin.
    layout->addStretch();
}
