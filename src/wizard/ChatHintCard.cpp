/*
 * Builds a card with two centred lines between stretches and keeps the first line in step with the
 * settings. A change of the chat shortcut or of the shortcut names reruns refresh(), which
 * rebuilds the text from the current shortcut.
 */
#include "wizard/ChatHintCard.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QVBoxLayout>

ChatHintCard::ChatHintCard(Settings& settings, QWidget* parent)
    : RoundedPanel(7, Theme::cardBg(), Theme::border(), parent), m_settings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    // 88 px of content plus the 10 px margins above and below: 108 px.
    setMinimumHeight(88 + 2 * 10);
    layout->addStretch();
    m_hint =
        new PlainTextLabel(QString(), UiStyle::systemFont(12), Theme::textSecondary(), this, Qt::AlignCenter);
    layout->addWidget(m_hint);
    auto* detail = new PlainTextLabel(loc(QStringLiteral("可以问任何问题，或者选中文字再按一下直接处理")),
                                      UiStyle::systemFont(11), Theme::textTertiary(), this, Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    layout->addStretch();
    connect(&m_settings, &Settings::chatShortcutChanged, this, &ChatHintCard::refresh);
    connect(&m_settings, &Settings::shortcutNamesChanged, this, &ChatHintCard::refresh);
    // The first fill; the signals fire only on later changes.
    refresh();
}

QString ChatHintCard::hintText() const
{
    return m_hint->text();
}

void ChatHintCard::refresh()
{
    // Every "%@" in the localised template is replaced with the display text of the current chat
    // shortcut.
    m_hint->setText(QString(loc(QStringLiteral("按一下 %@ 打开 AI 对话窗")))
                        .replace(QStringLiteral("%@"), m_settings.shortcutText(m_settings.chatShortcut())));
}
