/*
 * Shows a titled list of four actions with their key combinations under a divider. The constructor
 * makes one pair of labels per action with empty key text, refresh fills in the keys from the
 * settings, and rows reads the shown texts back.
 */
#include "panel/MenuShortcutsBlock.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "ui/MenuDivider.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::secondaryText;
using UiStyle::systemFont;

MenuShortcutsBlock::MenuShortcutsBlock(const Settings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new MenuDivider(this));
    auto* l = new QVBoxLayout;
    l->setContentsMargins(0, 6, 0, 6);
    l->setSpacing(4);
    auto* title = new PlainTextLabel(loc(QStringLiteral("Shortcuts")).toUpper(),
                                     systemFont(10, QFont::Medium), secondaryText(0.7), this);
    title->setContentsMargins(12, 0, 12, 2);
    l->addWidget(title);
    // This order must match the shortcuts array in refresh, which pairs rows and shortcuts by
    // index.
    for (const char* action : {"Transcribe", "Translate", "AI Rewrite", "AI Chat"}) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 3, 12, 3);
        auto* name = new PlainTextLabel(loc(QString::fromLatin1(action)), systemFont(12),
                                        UiStyle::primaryText(), this);
        auto* keys =
            new PlainTextLabel(QString(), systemFont(11, QFont::Medium, true), secondaryText(), this);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(keys);
        l->addLayout(row);
        // The pointers stay valid as long as the block does, since the block parents both labels.
        m_rows.append(std::make_pair(name, keys));
    }
    outer->addLayout(l);
}

void MenuShortcutsBlock::refresh()
{
    // Transcribe, translate, AI rewrite and chat, in the same order as the rows; the settings
    // format each one as text.
    const ShortcutConfig shortcuts[] = {m_settings.transcribeShortcut(), m_settings.translateShortcut(),
                                        m_settings.aiRewriteShortcut(), m_settings.chatShortcut()};
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].second->setText(m_settings.shortcutText(shortcuts[i]));
}

QList<std::pair<QString, QString>> MenuShortcutsBlock::rows() const
{
    QList<std::pair<QString, QString>> rows;
    // Returns the texts as last set, so the keys read empty before the first refresh.
    for (const auto& [name, keys] : m_rows)
        rows.append({name->text(), keys->text()});
    return rows;
}
