#include "panel/MenuCommandsBlock.h"

#include "foundation/L10n.h"
#include "panel/MenuButton.h"
#include "ui/MenuDivider.h"

#include <QVBoxLayout>

namespace {
std::function<void()> orNothing(std::function<void()> f)
{
    return [f = std::move(f)] {
        if (f)
            f();
    };
}
} // namespace

MenuCommandsBlock::MenuCommandsBlock(Commands c, QWidget* parent)
    : QWidget(parent), m_panelToggle(new MenuButton(QString(), std::nullopt, orNothing(c.togglePanel), this)),
      m_history(new MenuButton(loc(QStringLiteral("Recent Transcriptions")), std::nullopt,
                               orNothing(c.showHistory), this)),
      // Key hints in this desktop's spelling: Control plays the Command key's part here.
      m_settings(new MenuButton(loc(QStringLiteral("Settings...")), QStringLiteral("Ctrl+,"),
                                orNothing(c.showSettings), this)),
      m_account(new MenuButton(QString(), std::nullopt, orNothing(c.signInOrOut), this)),
      m_quit(new MenuButton(loc(QStringLiteral("Quit Talvori")), QStringLiteral("Ctrl+Q"), orNothing(c.quit),
                            this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new MenuDivider(this));
    for (MenuButton* b : buttons())
        column->addWidget(b);
}

QList<MenuButton*> MenuCommandsBlock::buttons() const
{
    return {m_panelToggle, m_history, m_settings, m_account, m_quit};
}

void MenuCommandsBlock::setPanelToggleTitle(const std::optional<QString>& title)
{
    m_panelToggle->setVisible(title.has_value());
    m_panelToggle->setText(title.value_or(QString()));
}

void MenuCommandsBlock::setAccountTitle(const QString& title)
{
    m_account->setText(title);
}

QList<std::pair<QString, QString>> MenuCommandsBlock::commands() const
{
    QList<std::pair<QString, QString>> rows;
    for (MenuButton* b : buttons()) {
        if (b->isVisibleTo(this))
            rows.append({b->title(), b->shortcut().value_or(QString())});
    }
    return rows;
}

bool MenuCommandsBlock::clickCommand(const QString& title)
{
    for (MenuButton* b : buttons()) {
        if (b->isVisibleTo(this) && b->title() == title) {
            b->click();
            return true;
        }
    }
    return false;
}
