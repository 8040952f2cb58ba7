/*
 * Builds the card footer from two hidden button rows: one holds Cancel, the other Apply with
 * Discard beside it. Each button's click is forwarded as the footer's own signal. setKind then
 * shows at most one row and hides the whole footer for Footer::none.
 */
#include "panel/CardFooter.h"

#include "foundation/L10n.h"
#include "panel/CardButton.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>

using UiStyle::systemFont;
using UiStyle::white;

namespace {

// Gives a row a margin-free horizontal layout with 12 px between buttons.
QHBoxLayout* buttonRow(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

} // namespace

CardFooter::CardFooter(QWidget* parent)
    : QWidget(parent), m_cancelRow(new QWidget(this)), m_applyRow(new QWidget(this))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 16);
    outer->setSpacing(12);

    auto* cancel = new CardButton(QStringLiteral("cancelButton"), loc(QStringLiteral("Cancel")),
                                  systemFont(12, QFont::Medium), white(0.7), white(0.15), m_cancelRow);
    connect(cancel, &QPushButton::clicked, this, &CardFooter::cancelRequested);
    // A stretch factor of 1 lets Cancel fill the whole row.
    buttonRow(m_cancelRow)->addWidget(cancel, 1);
    outer->addWidget(m_cancelRow);

    auto* applyRow = buttonRow(m_applyRow);
    auto* apply = new CardButton(QStringLiteral("applyButton"), loc(QStringLiteral("Apply")),
                                 systemFont(12, QFont::DemiBold), white(), UiStyle::accent(), m_applyRow);
    connect(apply, &QPushButton::clicked, this, &CardFooter::applyRequested);
    // Apply stretches to take whatever width Discard's fixed 80 px leaves.
    applyRow->addWidget(apply, 1);
    auto* discard = new CardButton(QStringLiteral("discardButton"), loc(QStringLiteral("Discard")),
                                   systemFont(12, QFont::Medium), white(0.7), white(0.15), m_applyRow);
    discard->setFixedWidth(80);
    connect(discard, &QPushButton::clicked, this, &CardFooter::discardRequested);
    applyRow->addWidget(discard);
    outer->addWidget(m_applyRow);

    // Everything starts hidden, so nothing shows until setKind picks a kind; m_kind starts at none
    // to match.
    m_cancelRow->hide();
    m_applyRow->hide();
    hide();
}

void CardFooter::setKind(FloatingStatus::Footer kind)
{
    m_kind = kind;
    // The rows are toggled independently, so no kind ever shows both rows.
    m_cancelRow->setVisible(kind == FloatingStatus::Footer::cancel);
    m_applyRow->setVisible(kind == FloatingStatus::Footer::applyDiscard);
    setVisible(kind != FloatingStatus::Footer::none);
}
