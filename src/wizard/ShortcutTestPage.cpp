#include "wizard/ShortcutTestPage.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "foundation/Theme.h"
#include "platform/KeyEvent.h"
#include "platform/KeyEventMonitor.h"
#include "platform/SystemSettingsOpener.h"
#include "ui/PlainTextLabel.h"
#include "ui/SegmentedPicker.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"
#include "wizard/HotkeyIndicator.h"
#include "wizard/RoundedPanel.h"
#include "wizard/ShortcutOverview.h"
#include "wizard/WizardContext.h"
#include "wizard/WizardModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// The picker's segments, in order.
constexpr Settings::KeyboardType kTypes[] = {Settings::KeyboardType::mac, Settings::KeyboardType::windows};

int indexOf(Settings::KeyboardType type)
{
    return type == Settings::KeyboardType::mac ? 0 : 1;
}

QString filled(const QString& format, const QString& value)
{
    return QString(format).replace(QStringLiteral("%@"), value);
}
} // namespace

ShortcutTestPage::ShortcutTestPage(WizardModel& model, const WizardContext& context,
                                   std::function<HotkeyManager::Pause()> pauseShortcuts, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context), m_pauseShortcuts(std::move(pauseShortcuts))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(new PlainTextLabel(loc(QStringLiteral("测一下快捷键")),
                                         UiStyle::systemFont(20, QFont::Bold), Theme::textPrimary(), this));
    // Fn is recommended only where the desktop sees it.
    auto* subtitle = new PlainTextLabel(
        fnSeen() ? loc(QStringLiteral("先选键盘类型 —— Mac 用 Fn 键最省力，PC 键盘用 Ctrl。"))
                 : loc(QStringLiteral("先选键盘类型 —— 这个桌面收不到 Fn 键，Mac 键盘也请用 Ctrl。")),
        UiStyle::systemFont(13), Theme::textSecondary(), this);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    m_picker = new SegmentedPicker(
        {loc(QStringLiteral("Mac 键盘 (Fn)")), loc(QStringLiteral("Windows 键盘 (Ctrl)"))}, this);
    layout->addWidget(m_picker);

    m_prompt = new PlainTextLabel(QString(), UiStyle::systemFont(12), Theme::textSecondary(), this);
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);

    auto* card = new RoundedPanel(10, Theme::cardBg(), Theme::border(), this);
    auto* cardRow = new QHBoxLayout(card);
    // The cap carries room for its glow around it; the card's own padding is what remains.
    cardRow->setContentsMargins(0, 14 - HotkeyIndicator::glow, 0, 14 - HotkeyIndicator::glow);
    m_keyCap = new HotkeyIndicator(QString(), false, card);
    cardRow->addStretch();
    cardRow->addWidget(m_keyCap);
    cardRow->addStretch();
    layout->addWidget(card);

    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    m_statusSymbol = new SymbolView(QStringLiteral("keyboard"), 14, Theme::textTertiary(), this);
    m_status =
        new PlainTextLabel(QString(), UiStyle::systemFont(12, QFont::Medium), Theme::textSecondary(), this);
    m_settingsButton = new QPushButton(loc(QStringLiteral("打开键盘设置")), this);
    m_settingsButton->setFont(UiStyle::systemFont(11));
    status->addWidget(m_statusSymbol);
    status->addWidget(m_status, 1);
    status->addWidget(m_settingsButton);
    layout->addLayout(status);
    // A button that would open nothing is not offered: the words say what to check instead.
    if (!context.systemSettingsOpener.canOpenLink(
            SystemSettingsOpener::link(SystemSettingsOpener::Pane::keyboard))) {
        m_settingsButton->hide();
        m_settingsHint =
            new PlainTextLabel(loc(QStringLiteral("No reaction? Check your desktop's keyboard settings for a "
                                                  "shortcut that uses the same keys.")),
                               UiStyle::systemFont(11), Theme::textTertiary(), this);
        m_settingsHint->setObjectName(QStringLiteral("keyboardSettingsHint"));
        m_settingsHint->setWordWrap(true);
        layout->addWidget(m_settingsHint);
    }

    m_fnHint = new PlainTextLabel(QString(), UiStyle::systemFont(11), Theme::textTertiary(), this);
    m_fnHint->setWordWrap(true);
    layout->addWidget(m_fnHint);

    m_overview = new ShortcutOverview(this);
    layout->addWidget(m_overview);
    layout->addStretch();

    connect(m_picker, &SegmentedPicker::chosenByUser, this, &ShortcutTestPage::chooseKeyboardType);
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        m_context.systemSettingsOpener.openLink(
            SystemSettingsOpener::link(SystemSettingsOpener::Pane::keyboard));
    });
    connect(&m_context.settings, &Settings::keyboardTypeChanged, this, &ShortcutTestPage::refresh);
    connect(&m_context.settings, &Settings::transcribeShortcutChanged, this, &ShortcutTestPage::refresh);
    connect(&m_context.settings, &Settings::translateShortcutChanged, this,
            &ShortcutTestPage::refreshOverview);
    connect(&m_context.settings, &Settings::aiRewriteShortcutChanged, this,
            &ShortcutTestPage::refreshOverview);
    connect(&m_context.settings, &Settings::chatShortcutChanged, this, &ShortcutTestPage::refreshOverview);
    connect(&m_context.settings, &Settings::shortcutNamesChanged, this, &ShortcutTestPage::refresh);
    connect(&m_context.hotkeyManager, &HotkeyManager::takenShortcutsChanged, this,
            &ShortcutTestPage::refreshOverview);
    connect(m_overview, &ShortcutOverview::offerAccepted, this, &ShortcutTestPage::acceptOffer);
    connect(&m_model, &WizardModel::changed, this, &ShortcutTestPage::refresh);
    refresh();
}

ShortcutTestPage::~ShortcutTestPage()
{
    // A page destroyed while shown (its window deleted) gets no hide.
    disappear();
}

bool ShortcutTestPage::fnSeen() const
{
    return m_context.keyEventMonitor.reportsFnKey();
}

QString ShortcutTestPage::fnHintText() const
{
    return m_fnHint->isHidden() ? QString() : m_fnHint->text();
}

quint32 ShortcutTestPage::expectedFlag(quint32 keyCode)
{
    return KeyModel::flagForModifierKey(keyCode);
}

QString ShortcutTestPage::promptText() const
{
    return m_prompt->text();
}

QString ShortcutTestPage::statusText() const
{
    return m_status->text();
}

void ShortcutTestPage::refresh()
{
    const Settings& settings = m_context.settings;
    const ShortcutConfig shortcut = settings.transcribeShortcut();
    const QString keys = settings.shortcutText(shortcut);
    const bool checked = m_model.hotkeyChecked();
    m_picker->setSelected(indexOf(settings.keyboardType()));
    m_prompt->setText(filled(loc(QStringLiteral("按一下 %@，下面的键帽会亮起来。")), keys));
    m_keyCap->setLabel(keys);
    m_keyCap->setPressed(checked);
    m_statusSymbol->setSymbol(checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("keyboard"));
    m_statusSymbol->setColor(checked ? Theme::brand() : Theme::textTertiary());
    m_status->setText(checked ? loc(QStringLiteral("收到按键 —— 快捷键就绪"))
                              : filled(loc(QStringLiteral("按一下 %@ 试试…")), keys));
    m_status->setColor(checked ? Theme::textPrimary() : Theme::textSecondary());
    const bool usesFn = shortcut.keyCode == KeyModel::keyFn || (shortcut.modifiers & KeyModel::fnFlag);
    if (fnSeen()) {
        m_fnHint->setText(loc(
            QStringLiteral("没反应？打开「系统设置 → 键盘」，把「按下 🌐 键时」改为「不执行任何操作」。")));
        m_fnHint->setVisible(!checked && shortcut.keyCode == KeyModel::keyFn);
    } else if (usesFn) {
        // Shortcuts stored elsewhere (a Mac keyboard's) that this desktop never reports.
        m_fnHint->setText(loc(QStringLiteral(
            "这个桌面收不到 Fn 键，Fn 快捷键用不了。选「Windows 键盘 (Ctrl)」换成能用的快捷键。")));
        m_fnHint->setVisible(true);
    } else {
        m_fnHint->setText(
            loc(QStringLiteral("这个桌面收不到 Fn 键，Fn 快捷键用不了：已保留能用的 Ctrl 快捷键。")));
        m_fnHint->setVisible(m_fnRefused);
    }
    refreshOverview();
}

void ShortcutTestPage::refreshOverview()
{
    Settings& settings = m_context.settings;
    ShortcutClashes& clashes = m_context.shortcutClashes;
    const Settings::ShortcutSet current = ShortcutClashes::current(settings);
    const Settings::KeyboardType type = settings.keyboardType();
    const Settings::ShortcutSet usual = Settings::defaultShortcuts(type);
    QList<ShortcutOverview::Line> lines;
    // A line for each shortcut, in Settings' order.
    for (size_t i = 0; i < Settings::shortcutFields.size(); ++i) {
        const Settings::ShortcutField& field = Settings::shortcutFields[i];
        const ShortcutConfig shortcut = current.*field.slot;
        ShortcutOverview::Line line{
            loc(QString::fromLatin1(field.name)), settings.shortcutText(shortcut), {}, false, {}};
        m_offers[i].reset();
        if (const auto note = clashes.note(shortcut)) {
            line.note = note->text;
            line.warning = note->warning;
            m_offers[i] = clashes.freeShortcut(field.slot, current, type);
            if (m_offers[i])
                line.offer = settings.shortcutText(*m_offers[i]);
        } else if (const ShortcutConfig usualOne = usual.*field.slot; shortcut != usualOne) {
            // Moved off the input method's key: the user learns why the keys are not the usual ones.
            if (const auto clash = clashes.inputMethodClash(usualOne);
                clash && shortcut == clashes.defaults(type).*field.slot)
                line.note = loc(QStringLiteral("The usual key is left to your input method:")) +
                            QLatin1Char(' ') +
                            ShortcutClashes::describe(*clash, settings.shortcutText(usualOne));
        }
        lines << line;
    }
    m_overview->setLines(lines);
}

void ShortcutTestPage::acceptOffer(int line)
{
    if (line < 0 || line >= int(Settings::shortcutFields.size()) || !m_offers[size_t(line)])
        return;
    const ShortcutConfig offer = *m_offers[size_t(line)];
    (m_context.settings.*Settings::shortcutFields[size_t(line)].set)(offer);
    // The test listens for the transcribe key as it is.
    if (line == 0 && m_onScreen)
        installHotkeyMonitor();
}

void ShortcutTestPage::applyDefaults(Settings::KeyboardType type)
{
    m_context.settings.applyShortcuts(type, m_context.shortcutClashes.defaults(type));
}

void ShortcutTestPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new visit: the defaults are not applied
    // again and the shortcuts stay held.
    if (!event->spontaneous())
        appear();
}

void ShortcutTestPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        disappear();
}

void ShortcutTestPage::appear()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    // The input method's keys as they are now (the user may have set them since the last visit).
    m_context.shortcutClashes.reload();
    // The defaults of the keyboard type go with the first setup only: a user who opens the
    // tutorial again keeps the shortcuts of their own.
    Settings& settings = m_context.settings;
    if (!settings.hasCompletedSetup()) {
        // Where Fn is not seen the Mac keyboard's shortcuts would never fire: its user gets Ctrl.
        const bool fnUnseen = !fnSeen() && settings.keyboardType() == Settings::KeyboardType::mac;
        applyDefaults(fnUnseen ? Settings::KeyboardType::windows : settings.keyboardType());
    }
    refreshOverview();
    if (m_pauseShortcuts)
        m_pause = m_pauseShortcuts();
    installHotkeyMonitor();
}

void ShortcutTestPage::disappear()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    removeHotkeyMonitor();
    m_pause.release();
}

void ShortcutTestPage::chooseKeyboardType(int index)
{
    if (index < 0 || index >= int(std::size(kTypes)))
        return;
    Settings& settings = m_context.settings;
    const Settings::KeyboardType type = kTypes[index];
    if (type == settings.keyboardType())
        return;
    if (type == Settings::KeyboardType::mac && !fnSeen()) {
        // Fn shortcuts would never fire here: the ones that work stay, and the user is told why.
        m_fnRefused = true;
        refresh();
        return;
    }
    m_fnRefused = false;
    applyDefaults(type);
    m_model.setHotkeyChecked(false);
    if (m_onScreen)
        installHotkeyMonitor();
}

void ShortcutTestPage::installHotkeyMonitor()
{
    removeHotkeyMonitor();
    // The shortcut as it is now: a later change arrives through a new installation.
    const ShortcutConfig shortcut = m_context.settings.transcribeShortcut();
    KeyEventMonitor& keys = m_context.keyEventMonitor;
    // The monitor runs already for the shortcut manager; starting it again costs nothing.
    keys.start();
    const auto handler = [this, shortcut](const KeyEvent& event) { onKeyEvent(event, shortcut); };
    // A modifier key (alone or as the key of a pair) reports flag changes, any other key downs.
    if (KeyModel::isModifierKey(shortcut.keyCode))
        m_monitors << connect(&keys, &KeyEventMonitor::flagsChanged, this, handler);
    else
        m_monitors << connect(&keys, &KeyEventMonitor::keyDown, this, handler);
}

void ShortcutTestPage::removeHotkeyMonitor()
{
    for (const auto& connection : std::as_const(m_monitors))
        disconnect(connection);
    m_monitors.clear();
}

bool ShortcutTestPage::isPressOf(const KeyEvent& event, const ShortcutConfig& shortcut)
{
    if (event.keyCode != shortcut.keyCode)
        return false;
    // A modifier's press carries its flag, its release does not; Caps Lock reports presses only.
    const quint32 flag = expectedFlag(shortcut.keyCode);
    if (flag != 0 && shortcut.keyCode != KeyModel::keyCapsLock && (event.modifierFlags & flag) == 0)
        return false;
    // The whole shortcut: its modifiers are held (more may be).
    const quint32 required =
        shortcut.isModifierTap ? 0 : shortcut.modifiers & KeyModel::deviceIndependentMask;
    return (event.modifierFlags & required) == required;
}

void ShortcutTestPage::onKeyEvent(const KeyEvent& event, const ShortcutConfig& shortcut)
{
    if (m_model.hotkeyChecked())
        return;
    // The key source sees the whole desktop; the test counts only keys pressed while the program
    // is in front, as a key pressed into its own window.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    if (!isPressOf(event, shortcut))
        return;
    m_model.setHotkeyChecked(true);
}
