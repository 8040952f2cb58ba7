/*
 * Builds one summary line: the symbol chosen by done sits on the left, vertically centred, beside
 * the title stacked over its detail. A trailing stretch keeps everything left-aligned in a wider
 * parent.
 */
#include "wizard/SummaryRow.h"

#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// The symbol is made in the initialiser list, so m_symbol is set before the layout adds it. Its
// shape and colour are fixed here and never change afterwards.
SummaryRow::SummaryRow(const QString& title, const QString& detail, bool done, QWidget* parent)
    : QWidget(parent), m_detail(detail), m_done(done),
      m_symbol(new SymbolView(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 14,
                              done ? Theme::brand() : Theme::textTertiary(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(1);
    labels->addWidget(
        new PlainTextLabel(title, UiStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), this));
    labels->addWidget(new PlainTextLabel(detail, UiStyle::systemFont(11), Theme::textSecondary(), this));
    row->addLayout(labels);
    row->addStretch();
}
