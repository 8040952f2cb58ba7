/*
 * Builds the account block of the menu: a divider, then an inset column with a "My Account"
 * heading over a row of a person symbol and the phone number. The phone label starts empty and
 * shows only what setPhoneText() is given.
 */
#include "panel/MenuAccountBlock.h"

#include "foundation/L10n.h"
#include "ui/MenuDivider.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::secondaryText;
using UiStyle::systemFont;

MenuAccountBlock::MenuAccountBlock(QWidget* parent)
    : QWidget(parent),
      // The phone number comes from the service.
      m_phone(
          new PlainTextLabel(QString(), systemFont(12, QFont::Medium, true), UiStyle::primaryText(), this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new MenuDivider(this));
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(12, 6, 12, 6);
    inner->setSpacing(8);
    // The heading is uppercased after localization, so translators work with the mixed-case key.
    inner->addWidget(new PlainTextLabel(loc(QStringLiteral("My Account")).toUpper(),
                                        systemFont(10, QFont::Medium), secondaryText(0.7), this));
    auto* identity = new QHBoxLayout;
    identity->setSpacing(8);
    identity->addWidget(new SymbolView(QStringLiteral("person.crop.circle.fill"), 22, secondaryText(), this));
    identity->addWidget(m_phone);
    // The trailing stretch keeps the symbol and the number at the left edge.
    identity->addStretch(1);
    inner->addLayout(identity);
    outer->addLayout(inner);
}

QString MenuAccountBlock::phoneText() const
{
    return m_phone->text();
}

void MenuAccountBlock::setPhoneText(const QString& text)
{
    // An unchanged text skips setText entirely.
    if (m_phone->text() != text)
        m_phone->setText(text);
}
