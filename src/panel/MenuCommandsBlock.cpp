/*
 * Holds five command rows under a divider and turns each row's click into a signal of its own. The
 * panel-toggle and account rows start untitled, and their owner titles them through the setters.
 * The panel toggle is hidden when it is given no title. commands() and clickCommand() walk the
 * rows in the fixed order of buttons() and see only the visible ones.
 */
#include "panel/MenuCommandsBlock.h"

#include "foundation/L10n.h"
#include "panel/MenuButton.h"
#include "ui/MenuDivider.h"

#include <QVBoxLayout>

MenuCommandsBlock::MenuCommandsBlock(QWidget* parent)
    : QWidget(parent), m_panelToggle(new MenuButton(QString(), std::nullopt, this)),
      m_history(new MenuButton(loc(QStringLiteral("Recent Transcriptions")), std::nullopt, this)),
      // Key hints in this desktop's spelling: Control plays the Command key's part here.
      m_settings(new MenuButton(loc(QStringLiteral("Settings...")), QStringLiteral("Ctrl+,"), this)),
      m_account(new MenuButton(QString(), std::nullopt, this)),
      m_quit(new MenuButton(loc(QStringLiteral("Quit Talvori")), QStringLiteral("Ctrl+Q"), this))
{
    connect(m_panelToggle, &MenuButton::clicked, this, &MenuCommandsBlock::panelToggleRequested);
    connect(m_history, &MenuButton::clicked, this, &MenuCommandsBlock::historyRequested);
    connect(m_settings, &MenuButton::clicked, this, &MenuCommandsBlock::settingsRequested);
    connect(m_account, &MenuButton::clicked, this, &MenuCommandsBlock::signInOrOutRequested);
    connect(m_quit, &MenuButton::clicked, this, &MenuCommandsBlock::quitRequested);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new MenuDivider(this));
    for (MenuButton* b : buttons())
        column->addWidget(b);
}

// The single source of row order, used by the layout, commands() and clickCommand().
QList<MenuButton*> MenuCommandsBlock::buttons() const
{
    return {m_panelToggle, m_history, m_settings, m_account, m_quit};
}

void MenuCommandsBlock::setPanelToggleTitle(const std::optional<QString>& title)
{
    // A hidden row drops out of the column and of commands(), and clickCommand() cannot reach it.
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
        // A row without a hint reports an empty string.
        if (b->isVisibleTo(this))
            rows.append({b->title(), b->shortcut().value_or(QString())});
    }
    return rows;
}

bool MenuCommandsBlock::clickCommand(const QString& title)
{
    // The first visible row with an exactly equal title is clicked, which emits its signal
    // synchronously.
    for (MenuButton* b : buttons()) {
        if (b->isVisibleTo(this) && b->title() == title) {
            b->click();
            return true;
        }
    }
    return false;
}
