/*
 * Builds the dictionary page as two sections stacked under a divider: a fixed note, then the
 * editor of the custom word list. The field and the window's DashboardState mirror each other's
 * new word, so typed text outlives the page. Adding and deleting only write a whole new list to
 * the settings; the page redraws nothing itself and waits for customDictionaryChanged, so showList
 * is the one place where the count, the full message, the add button and the rows catch up. The
 * slot under the list label holds either an empty-state widget or a card with a DictionaryList,
 * swapped as the list empties or fills.
 */
#include "dashboard/DictionaryPage.h"

#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryList.h"
#include "dashboard/InkButtonStyle.h"
#include "dashboard/SectionLabel.h"
#include "dashboard/StatusPill.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/TextTrim.h"
#include "foundation/Theme.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/SettingsCard.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* title(const QString& text, QWidget* parent)
{
    QFont font = UiStyle::systemFont(26, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return new PlainTextLabel(text, font, Theme::textPrimary(), parent);
}

QLabel* description(const QString& text, QWidget* parent)
{
    auto* label = new PlainTextLabel(text, UiStyle::systemFont(13), Theme::textSecondary(), parent);
    label->setWordWrap(true);
    return label;
}

// A pill that keeps its own size at the left of its column.
QWidget* leftAligned(QWidget* widget)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    layout->addStretch(1);
    return holder;
}

// Margins are zero for every caller; the empty state sets its own afterwards.
QVBoxLayout* column(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QString countText(qsizetype count)
{
    // For 3 words this gives "3", a space and then the localized unit, whatever the count.
    return QString::number(count) + QLatin1Char(' ') + loc(QStringLiteral("个词"));
}

} // namespace

DictionaryPage::DictionaryPage(const DashboardContext& context, DashboardState& state, QWidget* parent)
    : QWidget(parent), m_context(context), m_state(state)
{
    setObjectName(QStringLiteral("dictionaryPage"));
    // 36 px separates the two sections and the divider between them.
    auto* layout = column(this, 36);
    layout->addWidget(aiLearnedSection());
    layout->addWidget(new Hairline(Qt::Horizontal, Theme::border(), this));
    layout->addWidget(manualSection());

    // The settings hold the list; the page only shows what their signal passes in.
    connect(&m_context.settings, &Settings::customDictionaryChanged, this, &DictionaryPage::showList);
    // Typing writes to the state, and the state's signal comes back here; the comparison keeps
    // that echo from setting the same text again, so only the add button is refreshed.
    connect(&m_state, &DashboardState::newWordChanged, this, [this](const QString& text) {
        if (m_field->text() != text)
            m_field->setText(text);
        updateAddButton();
    });
    // The connection only catches later changes, so the stored list is shown once by hand.
    showList(m_context.settings.customDictionary());
}

QWidget* DictionaryPage::aiLearnedSection()
{
    auto* section = new QWidget(this);
    auto* layout = column(section, 10);
    layout->addWidget(leftAligned(new StatusPill(loc(QStringLiteral("学习中")), Theme::brand())));
    layout->addWidget(title(loc(QStringLiteral("AI 自动学习")), section));
    layout->addWidget(description(
        loc(QStringLiteral("AI 会观察你的修改习惯，自动学习常用个性化词组，无需手动添加。")), section));
    return section;
}

QWidget* DictionaryPage::manualSection()
{
    auto* section = new QWidget(this);
    auto* layout = column(section, 24);

    auto* header = new QWidget(section);
    auto* headerLayout = column(header, 10);
    m_count = new StatusPill(countText(0), Theme::brand());
    m_count->setObjectName(QStringLiteral("wordCount"));
    headerLayout->addWidget(leftAligned(m_count));
    headerLayout->addWidget(title(loc(QStringLiteral("自定义词典")), header));
    headerLayout->addWidget(
        description(loc(QStringLiteral("加入产品名、人名、术语，AI 清洗时会保留原样不音译。")), header));
    layout->addWidget(header);

    auto* input = new QWidget(section);
    auto* inputLayout = new QHBoxLayout(input);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->setSpacing(10);
    // The field starts from the state's text, so a page built again shows what was being typed.
    m_field = new QLineEdit(m_state.newWord(), input);
    m_field->setObjectName(QStringLiteral("newWordField"));
    m_field->setPlaceholderText(loc(QStringLiteral("比如 声笺、张三、API key...")));
    // No label stands beside the field, and the placeholder goes once something is typed.
    m_field->setAccessibleName(loc(QStringLiteral("New word")));
    m_field->setFont(UiStyle::systemFont(13));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px;"
                       " padding: 9px 11px; color: %3; }")
            .arg(Theme::cardBg().name(), Theme::border().name(), Theme::textPrimary().name()));
    // The field takes no more than a word may hold, so that the list never drops one added here.
    m_field->setMaxLength(int(Settings::maxDictionaryWordLength));
    connect(m_field, &QLineEdit::textChanged, &m_state, &DashboardState::setNewWord);
    connect(m_field, &QLineEdit::returnPressed, this, &DictionaryPage::addWord);
    inputLayout->addWidget(m_field, 1);
    m_add = new QPushButton(loc(QStringLiteral("添加")), input);
    m_add->setObjectName(QStringLiteral("addWordButton"));
    m_add->setFont(UiStyle::systemFont(12, QFont::DemiBold));
    InkButtonStyle::apply(m_add);
    connect(m_add, &QPushButton::clicked, this, &DictionaryPage::addWord);
    inputLayout->addWidget(m_add);
    layout->addWidget(input);
    m_full =
        new PlainTextLabel(loc(QStringLiteral("The word list is full. Delete a word to add another one.")),
                           UiStyle::systemFont(12), Theme::statusOrange(), section);
    m_full->setObjectName(QStringLiteral("dictionaryFull"));
    m_full->setWordWrap(true);
    // Hidden until showList finds the list full.
    m_full->hide();
    layout->addWidget(m_full);

    layout->addWidget(new SectionLabel(loc(QStringLiteral("已添加")), section));
    // A bare layout with no widget of its own; showList puts the card or the empty state into it.
    m_listSlot = new QVBoxLayout;
    m_listSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_listSlot);
    return section;
}

void DictionaryPage::updateAddButton()
{
    // Enabled only for a word that is not empty after trimming and a list that is not full: "  \t"
    // trims to nothing and leaves the button off.
    m_add->setEnabled(!TextTrim::spacesAndTabs(m_state.newWord()).isEmpty() && !isFull());
}

bool DictionaryPage::isFull() const
{
    // m_shown is the last list showList received, so fullness follows what the settings last
    // reported.
    return m_shown.size() >= Settings::maxDictionaryWords;
}

void DictionaryPage::addWord()
{
    const QString word = TextTrim::spacesAndTabs(m_state.newWord());
    if (word.isEmpty() || isFull()) // the text stays for when a word has been deleted
        return;
    // The settings' list is read afresh rather than m_shown.
    QStringList words = m_context.settings.customDictionary();
    if (words.contains(word)) // exact, letter case included; the text stays for the user to change
        return;
    words.append(word);
    // No row changes here; they follow once customDictionaryChanged reaches showList.
    m_context.settings.setCustomDictionary(words);
    // Clearing the state empties the field through the newWordChanged handler, which also turns
    // the button off.
    m_state.setNewWord(QString());
}

void DictionaryPage::deleteWord(const QString& word)
{
    QStringList words = m_context.settings.customDictionary();
    // Every equal entry goes; addWord never stores one twice.
    words.removeAll(word);
    m_context.settings.setCustomDictionary(words);
}

QStringList DictionaryPage::shownWords() const
{
    return m_shown;
}

bool DictionaryPage::showsEmptyState() const
{
    // The empty state is known by its object name; the card gets none in this file.
    return m_list && m_list->objectName() == QLatin1String("emptyWords");
}

void DictionaryPage::discardList()
{
    if (!m_list)
        return;
    // Later, not now: the change may come from inside the list's own event (its last word's
    // delete button).
    m_listSlot->removeWidget(m_list);
    // Hidden at once so it is not drawn beside its replacement until the deferred deletion runs.
    m_list->hide();
    m_list->deleteLater();
    // Only m_list is cleared; showList decides what happens to m_rows.
    m_list = nullptr;
}

void DictionaryPage::showList(const QStringList& words)
{
    // Measured before m_shown is overwritten. With no list yet, as on the first call, nothing
    // animates; going from 5 words to 6 animates, a deletion never does, and 0 to 1 does because
    // the empty state counts as a list.
    const bool grew = m_list && words.size() > m_shown.size();
    m_count->setText(countText(words.size()));
    m_shown = words;
    m_full->setVisible(isFull());
    updateAddButton();

    if (words.isEmpty()) {
        // The empty state already shows, so nothing is rebuilt.
        if (showsEmptyState())
            return;
        // The keyboard was on the last word: it goes back to the field.
        const bool listHadFocus = m_rows && m_rows->hasFocus();
        discardList();
        // The DictionaryList is a child of the card being discarded, so its pointer must not
        // outlive it.
        m_rows = nullptr;
        m_list = new QWidget;
        m_list->setObjectName(QStringLiteral("emptyWords"));
        m_list->setAttribute(Qt::WA_StyledBackground);
        m_list->setStyleSheet(QStringLiteral("#emptyWords { background: %1; border-radius: 10px; }")
                                  .arg(Theme::cardBgAlt().name()));
        auto* layout = column(m_list, 8);
        layout->setContentsMargins(0, 32, 0, 32);
        layout->addWidget(
            new SymbolView(QStringLiteral("text.book.closed"), 22, Theme::textTertiary(), m_list), 0,
            Qt::AlignHCenter);
        layout->addWidget(new PlainTextLabel(loc(QStringLiteral("还没有任何词")), UiStyle::systemFont(12),
                                             Theme::textTertiary(), m_list),
                          0, Qt::AlignHCenter);
        m_listSlot->addWidget(m_list);
        if (listHadFocus)
            m_field->setFocus(Qt::OtherFocusReason);
        return;
    }

    // The card is built only on the first showing or when leaving the empty state; otherwise the
    // same list is kept, so setWords can animate and keep its current row.
    if (!m_rows) {
        discardList();
        auto* card = new SettingsCard;
        m_list = card;
        m_rows = new DictionaryList(card);
        m_rows->setAccessibleName(loc(QStringLiteral("已添加")));
        connect(m_rows, &DictionaryList::deleteRequested, this, &DictionaryPage::deleteWord);
        card->addWidget(m_rows);
        m_listSlot->addWidget(card);
    }
    // Rows that came with this change come in; the others are where they were.
    m_rows->setWords(words, grew);
}
