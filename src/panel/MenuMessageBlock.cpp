/*
 * Shows one message under a divider, with a symbol that showError() and showNotice() switch
 * between an orange warning triangle and an info circle in the secondary colour. Both cut the text
 * to two lines at the width given on construction.
 */
#include "panel/MenuMessageBlock.h"

#include "ui/MenuDivider.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/TextLines.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

MenuMessageBlock::MenuMessageBlock(int textWidth, QWidget* parent)
    : QWidget(parent), m_textWidth(textWidth),
      m_symbol(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11, UiStyle::orange(), this)),
      // Error and notice texts come from outside.
      m_text(new PlainTextLabel(QString(), UiStyle::systemFont(11), UiStyle::secondaryText(), this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new MenuDivider(this));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    // Top-aligned so the symbol stays beside the first line when the text wraps.
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    outer->addLayout(row);
}

void MenuMessageBlock::showError(const QString& text)
{
    m_symbol->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
    m_symbol->setColor(UiStyle::orange());
    setText(text);
}

void MenuMessageBlock::showNotice(const QString& text)
{
    m_symbol->setSymbol(QStringLiteral("info.circle"));
    m_symbol->setColor(UiStyle::secondaryText());
    setText(text);
}

void MenuMessageBlock::setText(const QString& text)
{
    // Measured with the label's own font, so the cut matches what the label draws; text() then
    // returns the shortened text.
    m_text->setText(TextLines::limitLines(text, m_text->font(), m_textWidth, 2));
}

QString MenuMessageBlock::text() const
{
    return m_text->text();
}
