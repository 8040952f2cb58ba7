/*
 * Lays out the logo beside a two-line text column: the fixed product name over a status label that
 * the owner sets.
 */
#include "panel/MenuHeaderBlock.h"

#include "ui/KovaLogoMark.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;

MenuHeaderBlock::MenuHeaderBlock(QWidget* parent)
    : QWidget(parent), m_status(new PlainTextLabel(QString(), systemFont(11), UiStyle::secondaryText(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new KovaLogoMark(32, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The product name is the same in every language.
    texts->addWidget(new PlainTextLabel(QStringLiteral("声笺"), systemFont(13, QFont::Bold),
                                        UiStyle::primaryText(), this));
    texts->addWidget(m_status);
    row->addLayout(texts);
    row->addStretch(1);
}

QString MenuHeaderBlock::statusText() const
{
    return m_status->text();
}

void MenuHeaderBlock::setStatusText(const QString& text)
{
    // The window's refresh() calls this on every change, so the label is only touched when the
    // text differs.
    if (m_status->text() != text)
        m_status->setText(text);
}
