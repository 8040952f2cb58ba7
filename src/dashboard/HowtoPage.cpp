/*
 * Builds the how-to page: a title and intro, four HowtoCards made from a fixed table, a tip line,
 * and a centred replay button whose click is re-emitted as wizardRequested. Cards are built with
 * empty shortcut text. refresh fills in the key names on all four cards and the descriptions of
 * the first two, and it runs once at construction and again on each settings signal that changes
 * them. refresh indexes m_cards by position, so the table order (transcribe, translate, AI
 * rewrite, AI chat) must match the shortcut read at each index.
 */
#include "dashboard/HowtoPage.h"

#include "dashboard/HowtoCard.h"
#include "dashboard/ParagraphLabel.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutConfig.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolImage.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using UiStyle::systemFont;

namespace {

QString colorName(const QColor& color)
{
    // HexRgb gives "#rrggbb" with the alpha dropped, the form the style sheet below uses.
    return color.name(QColor::HexRgb);
}

// "重新查看新手教程" with its symbol, on a white rounded outline.
QPushButton* makeReplayButton(QWidget* parent)
{
    auto* button = new QPushButton(loc(QStringLiteral("重新查看新手教程")), parent);
    button->setObjectName(QStringLiteral("replayButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(systemFont(12, QFont::Bold));
    // The icon is drawn at the parent's device pixel ratio, or 1.0 without a parent, so the 12 px
    // symbol keeps its detail on dense screens.
    button->setIcon(QIcon(SymbolImage::pixmap(QStringLiteral("play.circle"), 12, Theme::textPrimary(),
                                              parent ? parent->devicePixelRatioF() : 1.0)));
    button->setIconSize(QSize(12, 12));
    // The three colours fill %1, %2 and %3 in order: label text, background, border.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 7px 14px; }")
            .arg(colorName(Theme::textPrimary()), colorName(Theme::cardBg()), colorName(Theme::border())));
    return button;
}

} // namespace

HowtoPage::HowtoPage(Settings& settings, QWidget* parent) : QWidget(parent), m_settings(settings)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* intro = new QVBoxLayout;
    intro->setSpacing(10);
    intro->addWidget(new PlainTextLabel(loc(QStringLiteral("用法")), systemFont(24, QFont::Bold),
                                        Theme::textPrimary(), this));
    intro->addWidget(new ParagraphLabel(
        loc(QStringLiteral(
            "四个核心快捷键，覆盖日常 90% 的输入场景。下面的按键名会跟着你在「设置」里的自定义实时变化。")),
        systemFont(13), Theme::textSecondary(), 3, this));
    column->addLayout(intro);

    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    // A null description leaves that card's text empty until refresh sets it; only the first two
    // rows are null, and refresh fills exactly those two.
    const struct {
        const char* icon;
        const char* title;
        const char* description;
    } rows[] = {
        {"mic.fill", "智能转写", nullptr},
        {"globe", "一键翻译", nullptr},
        {"wand.and.stars", "AI 文字处理",
         "先选中任意 app "
         "里的一段文字，按住快捷键说出指令（「改得更正式」「翻译成英文」「总结一下」），松开后原地替换。"},
        {"sparkles", "AI 对话",
         "唤起中央对话窗，跟 AI 聊任何话题。如果先选中一段文字再按，被选中的内容会自动作为引用带入对话。"},
    };
    for (const auto& row : rows) {
        // Icon names are Latin-1 symbol names, while titles and descriptions are read as UTF-8 and
        // then looked up with loc.
        auto* card =
            new HowtoCard(QString::fromLatin1(row.icon), loc(QString::fromUtf8(row.title)), QString(),
                          row.description ? loc(QString::fromUtf8(row.description)) : QString(), this);
        cards->addWidget(card);
        // m_cards keeps the table order, which refresh's fixed indexes rely on.
        m_cards.append(card);
    }
    column->addLayout(cards);

    auto* tip = new QHBoxLayout;
    tip->setContentsMargins(0, 4, 0, 0);
    tip->setSpacing(8);
    tip->addWidget(new SymbolView(QStringLiteral("info.circle"), 11, Theme::textTertiary(), this));
    tip->addWidget(new PlainTextLabel(shortcutTip(), systemFont(11), Theme::textTertiary(), this), 1);
    column->addLayout(tip);

    auto* replay = new QHBoxLayout;
    replay->setContentsMargins(0, 20, 0, 0);
    m_replay = makeReplayButton(this);
    // Stretches on both sides centre the button.
    replay->addStretch();
    replay->addWidget(m_replay);
    replay->addStretch();
    column->addLayout(replay);
    // A signal-to-signal connection: each click is passed on as wizardRequested.
    connect(m_replay, &QAbstractButton::clicked, this, &HowtoPage::wizardRequested);

    // The first refresh fills the empty shortcut chips before any settings signal arrives.
    refresh();
    // The four shortcut signals share one member-pointer type, so a single loop connects them all.
    for (auto signal : {&Settings::transcribeShortcutChanged, &Settings::translateShortcutChanged,
                        &Settings::aiRewriteShortcutChanged, &Settings::chatShortcutChanged})
        connect(&settings, signal, this, &HowtoPage::refresh);
    // A language change only affects the translate description, but the whole refresh runs again.
    connect(&settings, &Settings::translateTargetLanguageChanged, this, &HowtoPage::refresh);
    connect(&settings, &Settings::shortcutNamesChanged, this, &HowtoPage::refresh);
}

// If loc returns its input unchanged, the result reads "…到「设置 → SHORTCUTS」…"; each name is looked
// up on its own and put in after the template.
QString HowtoPage::shortcutTip()
{
    // The section caption shows its title in capitals.
    return loc(QStringLiteral("快捷键不顺手？到「%1 → %2」一键改成你习惯的组合。"))
        .replace(QStringLiteral("%1"), loc(QStringLiteral("设置")))
        .replace(QStringLiteral("%2"), loc(QStringLiteral("Shortcuts")).toUpper());
}

QString HowtoPage::transcribeDescription(const ShortcutConfig& transcribe)
{
    // Hold-and-release wording needs both flags; a shortcut with only one of them gets the
    // press-twice wording.
    if (transcribe.isModifierTap && transcribe.isPushToTalk)
        return loc(QStringLiteral("按下说话，松开后 AI 自动整理成带标点的文字，直接出现在光标处。"));
    return loc(QStringLiteral("按一下开始说话，再按一下结束，AI 自动整理成带标点的文字，直接出现在光标处。"));
}

QString HowtoPage::translateDescription(const QString& targetLanguage)
{
    // Looked up first, then filled: the language shows exactly as stored.
    return loc(QStringLiteral("按下说话，转写完自动翻译成「%@」插入到光标处。目标语言可在「设置」里换。"))
        .replace(QStringLiteral("%@"), targetLanguage);
}

void HowtoPage::refresh()
{
    // Indexes 0 to 3 need all four cards the constructor builds.
    m_cards[0]->setShortcutText(m_settings.shortcutText(m_settings.transcribeShortcut()));
    m_cards[1]->setShortcutText(m_settings.shortcutText(m_settings.translateShortcut()));
    m_cards[2]->setShortcutText(m_settings.shortcutText(m_settings.aiRewriteShortcut()));
    m_cards[3]->setShortcutText(m_settings.shortcutText(m_settings.chatShortcut()));
    // Only the first two descriptions depend on settings; the other two stay as the table set
    // them.
    m_cards[0]->setDescriptionText(transcribeDescription(m_settings.transcribeShortcut()));
    m_cards[1]->setDescriptionText(translateDescription(m_settings.translateTargetLanguage()));
}
