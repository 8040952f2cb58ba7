/*
 * Builds the settings page as a note about refused synchronisation followed by four titled
 * sections, each built by its own helper. Every control starts from the current value in Settings,
 * writes back through a setter only on a signal sent by a user action, and follows Settings'
 * change signals, so changes made elsewhere reach it. The shortcut rows are kept in m_rows, so
 * updateShortcutNotes can redo every row's clash note when a shortcut, the taken set or the key
 * names change. The floating-window details card is created when the switch turns on and deleted
 * when it turns off.
 */
#include "dashboard/SettingsPage.h"

#include "dashboard/PermissionRow.h"
#include "dashboard/SettingsCardRow.h"
#include "dashboard/SettingsSection.h"
#include "dashboard/SettingsSwitch.h"
#include "dashboard/ShortcutRecorderRow.h"
#include "dashboard/TargetLanguagePicker.h"
#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "foundation/Theme.h"
#include "platform/SystemSettingsOpener.h"
#include "service/SettingsSync.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsCard.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <array>
#include <optional>

namespace {

// The shortcut rows' descriptions (keys of loc()), in the order of Settings::shortcutFields.
constexpr std::array<const char*, 4> kShortcutDescriptions{
    "Press to start/stop recording",
    "Record and translate to target language",
    "Select text, then speak instruction",
    "Open the AI chat window",
};
// Keeps the description table the same length as Settings::shortcutFields, so
// kShortcutDescriptions[i] in the row loop stays in range if a shortcut is added or removed.
static_assert(kShortcutDescriptions.size() == std::tuple_size_v<decltype(Settings::shortcutFields)>);

// Wraps the given widgets in a margin-free vertical column with the given spacing. Adding them to
// the layout makes them children of the new widget, which gets `parent`; the callers here pass
// null and leave the placing to their caller.
QWidget* column(QWidget* parent, const QList<QWidget*>& children, int spacing)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    return widget;
}

} // namespace

SettingsPage::SettingsPage(const DashboardContext& context, DashboardState&, QWidget* parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("settingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The note comes first, above every section.
    layout->addWidget(syncRefusedNote());
    layout->addWidget(new SettingsSection(loc(QStringLiteral("Shortcuts")), QStringLiteral("keyboard"),
                                          shortcutsSection(), this));
    layout->addWidget(new SettingsSection(loc(QStringLiteral("AI 设置")), QStringLiteral("wand.and.stars"),
                                          enhancementSection(), this));
    layout->addWidget(new SettingsSection(loc(QStringLiteral("Floating Window")), QStringLiteral("macwindow"),
                                          floatingWindowSection(), this));
    layout->addWidget(new SettingsSection(loc(QStringLiteral("Permissions")), QStringLiteral("lock.shield"),
                                          permissionsSection(), this));
}

QWidget* SettingsPage::syncRefusedNote()
{
    auto* note =
        new PlainTextLabel(loc(QStringLiteral("Your account did not accept these settings. They stay "
                                              "on this computer and are sent again when you change them.")),
                           UiStyle::systemFont(12), Theme::statusOrange(), this);
    note->setObjectName(QStringLiteral("syncRefusedNote"));
    note->setWordWrap(true);
    SettingsSync& sync = m_context.settingsSync;
    // The starting visibility is read here; the connection below only covers later changes,
    // passing the refused flag straight to setVisible.
    note->setVisible(sync.preferencesRefused());
    connect(&sync, &SettingsSync::preferencesRefusedChanged, note, &QWidget::setVisible);
    return note;
}

QWidget* SettingsPage::shortcutsSection()
{
    Settings& settings = m_context.settings;
    ShortcutClashes& clashes = m_context.shortcutClashes;
    // The input method's keys as they are now: the page is built anew each time it is shown.
    clashes.reload();
    auto* card = new SettingsCard;
    for (size_t i = 0; i < Settings::shortcutFields.size(); ++i) {
        const Settings::ShortcutField& field = Settings::shortcutFields[i];
        // Separators go between rows, never before the first, so the four rows get three
        // hairlines.
        if (i > 0)
            card->addWidget(new Hairline(Qt::Horizontal, Theme::border()));
        // These getters capture settings by reference and the field's member pointers by value, so
        // each call reads the value as it is then, not as it was when the page was built.
        auto current = [&settings, get = field.get] { return (settings.*get)(); };
        // The default of the keyboard type chosen at the moment it is asked for, clear of the
        // input method's keys.
        auto defaultProvider = [&settings, &clashes, slot = field.slot] {
            // defaults() gets the keyboard type current at the moment of asking, and .*slot picks
            // this row's shortcut out of the returned set.
            return clashes.defaults(settings.keyboardType()).*slot;
        };
        // The other rows as the user sees them, in table order.
        auto others = [&settings, i] {
            QList<ShortcutRecorderRow::NamedShortcut> list;
            for (size_t j = 0; j < Settings::shortcutFields.size(); ++j) {
                if (j != i)
                    list.append({loc(QString::fromLatin1(Settings::shortcutFields[j].name)),
                                 (settings.*Settings::shortcutFields[j].get)()});
            }
            return list;
        };
        // The row gets functions rather than values, so that it can read the shortcut, its default
        // and the others again whenever refresh() runs.
        auto* row = new ShortcutRecorderRow(
            loc(QString::fromLatin1(field.name)), loc(QString::fromLatin1(kShortcutDescriptions[i])),
            std::move(current), std::move(defaultProvider), m_context.hotkeyManager,
            m_context.keyEventMonitor, m_context.clock, std::move(others),
            [&settings](const ShortcutConfig& shortcut) { return settings.shortcutText(shortcut); }, card);
        // The object names shortcutRow0 to shortcutRow3 follow the table index.
        row->setObjectName(QStringLiteral("shortcutRow%1").arg(i));
        // Only shortcutChosen writes, and the captured member pointer picks this field's setter.
        connect(row, &ShortcutRecorderRow::shortcutChosen, this,
                [&settings, set = field.set](const ShortcutConfig& value) { (settings.*set)(value); });
        // A row refreshes on its own field's change, on a keyboard type change (which can change
        // its default) and on a change of key names. Since every row connects its own field to
        // updateShortcutNotes, a change to any shortcut redoes all the notes.
        connect(&settings, field.changed, row, &ShortcutRecorderRow::refresh);
        connect(&settings, &Settings::keyboardTypeChanged, row, &ShortcutRecorderRow::refresh);
        connect(&settings, field.changed, this, &SettingsPage::updateShortcutNotes);
        connect(&settings, &Settings::shortcutNamesChanged, row, &ShortcutRecorderRow::refresh);
        // m_rows keeps table order, which updateShortcutNotes relies on to pair row i with
        // shortcutFields[i].
        m_rows << row;
        card->addWidget(row);
    }
    // The notes are also redone when the hotkey manager's taken shortcuts change, even though no
    // setting has changed.
    connect(&m_context.hotkeyManager, &HotkeyManager::takenShortcutsChanged, this,
            &SettingsPage::updateShortcutNotes);
    // On another layout a shortcut may become a terminal's control key, or stop being one.
    connect(&settings, &Settings::shortcutNamesChanged, this, &SettingsPage::updateShortcutNotes);
    // Runs once now, with every row in m_rows, so the notes are right before any signal arrives.
    updateShortcutNotes();

    // The tip puts a top-aligned icon beside a wrapping text with stretch 1, so the text takes the
    // width and the icon stays level with its first line.
    auto* tip = new QWidget;
    auto* tipLayout = new QHBoxLayout(tip);
    tipLayout->setContentsMargins(0, 4, 0, 0);
    tipLayout->setSpacing(6);
    auto* icon = new SymbolView(QStringLiteral("info.circle"), 11, Theme::textTertiary(), tip);
    tipLayout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new PlainTextLabel(
        loc(QStringLiteral("While Talvori runs, it takes each shortcut here that is a key pressed with Ctrl, "
                           "Alt, Shift or Super (such as Ctrl + Space) for itself: no other program gets "
                           "that key any more, your input method included. If your input method uses one "
                           "of them (fcitx5 switches with Ctrl + Space), choose another combination here, "
                           "or give the input method another key.")),
        UiStyle::systemFont(11), Theme::textTertiary(), tip);
    text->setObjectName(QStringLiteral("shortcutTip"));
    text->setWordWrap(true);
    tipLayout->addWidget(text, 1);
    // The card and the tip go into a column with 10 px spacing, which is returned without a
    // parent.
    return column(nullptr, {card, tip}, 10);
}

void SettingsPage::updateShortcutNotes()
{
    ShortcutClashes& clashes = m_context.shortcutClashes;
    for (int i = 0; i < m_rows.size(); ++i) {
        // Reads row i's current shortcut through the table's getter and asks ShortcutClashes for a
        // note on it. With no note, the row's note is cleared and its warning flag is off.
        const auto note = clashes.note((m_context.settings.*Settings::shortcutFields[size_t(i)].get)());
        if (!note) {
            m_rows[i]->setNote(std::nullopt, false);
            continue;
        }
        // The way out: the key cap records another shortcut.
        m_rows[i]->setNote(note->text + QLatin1Char('\n') +
                               loc(QStringLiteral("Click the key to choose another one.")),
                           note->warning);
    }
}

QWidget* SettingsPage::enhancementSection()
{
    Settings& settings = m_context.settings;
    auto* card = new SettingsCard;
    // The switch and the picker are each bound both ways: a user action calls the setter in
    // Settings, and the change signal in Settings updates the control.
    m_enhancement = new SettingsSwitch(loc(QStringLiteral("AI 清洗")),
                                       loc(QStringLiteral("识别完成后，由 AI 去除口语化并加标点")), card);
    m_enhancement->setChecked(settings.enhancementEnabled());
    connect(m_enhancement, &SettingsSwitch::toggledByUser, &settings, &Settings::setEnhancementEnabled);
    connect(&settings, &Settings::enhancementEnabledChanged, m_enhancement, &SettingsSwitch::setChecked);
    card->addWidget(m_enhancement);
    card->addWidget(new Hairline(Qt::Horizontal, Theme::border()));

    m_language = new TargetLanguagePicker;
    m_language->showLanguage(settings.translateTargetLanguage());
    connect(m_language, &TargetLanguagePicker::languageChosen, &settings,
            &Settings::setTranslateTargetLanguage);
    connect(&settings, &Settings::translateTargetLanguageChanged, m_language,
            &TargetLanguagePicker::showLanguage);
    // A trailing stretch keeps the picker at its own width on the left instead of filling the
    // card's row.
    auto* picker = new QWidget;
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(m_language);
    pickerLayout->addStretch(1);
    card->addWidget(new SettingsCardRow(loc(QStringLiteral("一键翻译目标语言")), picker));
    return card;
}

QWidget* SettingsPage::floatingWindowSection()
{
    Settings& settings = m_context.settings;
    auto* section = column(nullptr, {}, 10);
    // column() always gives a QVBoxLayout, so the cast holds. The layout is kept so that
    // updateFloatingDetails can add the details card under the switch card later.
    m_floatingLayout = static_cast<QVBoxLayout*>(section->layout());
    auto* card = new SettingsCard;
    m_floating =
        new SettingsSwitch(loc(QStringLiteral("Show floating window")),
                           loc(QStringLiteral("Display status and progress in a floating panel")), card);
    m_floating->setChecked(settings.showFloatingWindow());
    connect(m_floating, &SettingsSwitch::toggledByUser, &settings, &Settings::setShowFloatingWindow);
    // The change goes to updateFloatingDetails rather than straight to setChecked, because that
    // method also creates or removes the details card.
    connect(&settings, &Settings::showFloatingWindowChanged, this, &SettingsPage::updateFloatingDetails);
    card->addWidget(m_floating);
    m_floatingLayout->addWidget(card);
    // Called once so the details exist from the start when the window is already on.
    updateFloatingDetails();
    return section;
}

void SettingsPage::updateFloatingDetails()
{
    Settings& settings = m_context.settings;
    // The switch is set from the setting first. When the setting is off, the card is deleted and
    // its three pointers are cleared together; delete on a null card does nothing. When the
    // setting is on and the card already exists, the early return keeps a repeated signal from
    // adding a second card.
    const bool on = settings.showFloatingWindow();
    m_floating->setChecked(on);
    if (!on) {
        delete m_floatingDetails;
        m_floatingDetails = nullptr;
        m_position = nullptr;
        m_preview = nullptr;
        return;
    }
    if (m_floatingDetails)
        return;

    m_floatingDetails = new SettingsCard;
    QStringList labels;
    // The labels and the picker's indices share the order of allFloatingWindowPositions(), so
    // segment i maps to positions[i] both ways. For example, choosing segment 2 stores
    // positions[2]. A value missing from the list selects index -1, and QList::value gives a
    // default-constructed position for an index out of range.
    const QList<FloatingWindowPosition> positions = allFloatingWindowPositions();
    for (FloatingWindowPosition position : positions)
        labels << loc(rawValue(position));
    m_position = new SegmentedPicker(labels);
    m_position->setSelected(int(positions.indexOf(settings.floatingWindowPosition())));
    connect(m_position, &SegmentedPicker::chosenByUser, &settings, [&settings, positions](int index) {
        settings.setFloatingWindowPosition(positions.value(index));
    });
    // The picker is the context object, so this connection ends when the picker is deleted with
    // the card. The lambda captures the picker by value because m_position may be cleared before
    // then.
    connect(&settings, &Settings::floatingWindowPositionChanged, m_position,
            [picker = m_position, positions](FloatingWindowPosition value) {
                picker->setSelected(int(positions.indexOf(value)));
            });
    m_floatingDetails->addWidget(new SettingsCardRow(loc(QStringLiteral("Position")), m_position));
    m_floatingDetails->addWidget(new Hairline(Qt::Horizontal, Theme::border()));

    m_preview = new SettingsSwitch(loc(QStringLiteral("Confirm before inserting")),
                                   loc(QStringLiteral("Review transcription before inserting at cursor")));
    m_preview->setChecked(settings.previewBeforeInsert());
    connect(m_preview, &SettingsSwitch::toggledByUser, &settings, &Settings::setPreviewBeforeInsert);
    connect(&settings, &Settings::previewBeforeInsertChanged, m_preview, &SettingsSwitch::setChecked);
    m_floatingDetails->addWidget(m_preview);
    m_floatingLayout->addWidget(m_floatingDetails);
    // A widget added to a parent that is already visible stays hidden until shown, so the card is
    // shown explicitly.
    m_floatingDetails->show();
}

QWidget* SettingsPage::permissionsSection()
{
    const SystemSettingsOpener& opener = m_context.systemSettingsOpener;
    // Where the desktop has no page to open, each row says where to look instead.
    const auto instead = [&opener](SystemSettingsOpener::Pane pane, const QString& text) {
        return opener.canOpenLink(SystemSettingsOpener::link(pane)) ? std::nullopt
                                                                    : std::optional<QString>(text);
    };
    auto* card = new SettingsCard;
    auto* microphone = new PermissionRow(
        loc(QStringLiteral("Microphone")), loc(QStringLiteral("Required for voice recording")),
        instead(SystemSettingsOpener::Pane::microphone,
                loc(QStringLiteral("Choose the microphone in your desktop's sound settings or volume control "
                                   "(such as pavucontrol)."))),
        card);
    connect(microphone, &PermissionRow::openSettingsRequested, this, &SettingsPage::openMicrophoneSettings);
    microphone->setObjectName(QStringLiteral("microphonePermission"));
    card->addWidget(microphone);
    card->addWidget(new Hairline(Qt::Horizontal, Theme::border()));
    // On X11 the display's extensions decide, not a setting: the words say so.
    auto* accessibility = new PermissionRow(
        loc(QStringLiteral("Accessibility")), loc(QStringLiteral("Required for text insertion")),
        instead(
            SystemSettingsOpener::Pane::accessibility,
            loc(QStringLiteral("Text insertion needs the display's XTEST and XInput 2 extensions; no desktop "
                               "setting turns them on. Where they are missing, start an X11 session that "
                               "offers both."))),
        card);
    connect(accessibility, &PermissionRow::openSettingsRequested, this,
            &SettingsPage::openAccessibilitySettings);
    accessibility->setObjectName(QStringLiteral("accessibilityPermission"));
    card->addWidget(accessibility);
    return card;
}

void SettingsPage::openMicrophoneSettings()
{
    // Opens the same link that permissionsSection checked with canOpenLink for this pane.
    m_context.systemSettingsOpener.openLink(
        SystemSettingsOpener::link(SystemSettingsOpener::Pane::microphone));
}

void SettingsPage::openAccessibilitySettings()
{
    m_context.systemSettingsOpener.openLink(
        SystemSettingsOpener::link(SystemSettingsOpener::Pane::accessibility));
}
