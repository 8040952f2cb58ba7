/*
 * Builds the microphone check page and ties three sources to it. The model's changed signal reruns
 * refresh(). The monitor's latch marks the model's microphone check. A change of input devices
 * restarts listening. Listening follows the page's own show and hide events and its destructor,
 * and m_listening keeps each start paired with one stop. The meter reads the monitor's level
 * through a closure on each of its own updates.
 */
#include "wizard/MicTestPage.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SystemSettingsOpener.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"
#include "wizard/AudioLevelMonitor.h"
#include "wizard/BlackPillButton.h"
#include "wizard/MicWaveform.h"
#include "wizard/WizardContext.h"
#include "wizard/WizardModel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

MicTestPage::MicTestPage(WizardModel& model, AudioLevelMonitor& monitor, const WizardContext& context,
                         QWidget* parent)
    : QWidget(parent), m_model(model), m_monitor(monitor), m_microphone(context.microphoneAccess),
      m_hasMicrophone(context.microphoneAccess.hasInputDevice())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new PlainTextLabel(loc(QStringLiteral("测一下麦克风")),
                                         UiStyle::systemFont(20, QFont::Bold), Theme::textPrimary(), this));
    auto* explanation =
        new PlainTextLabel(loc(QStringLiteral("说几句话，下面的音量条会随声音跳动。看到跳动说明麦克风 OK。")),
                           UiStyle::systemFont(13), Theme::textSecondary(), this);
    explanation->setWordWrap(true);
    header->addWidget(explanation);
    layout->addLayout(header);

    m_meter = new MicWaveform(
        barCount, context.clock, [&monitor] { return monitor.currentLevel(); }, this);
    m_meter->setFixedHeight(64);
    auto* meterBox = new QVBoxLayout;
    meterBox->setContentsMargins(0, 8, 0, 8);
    meterBox->addWidget(m_meter);
    layout->addLayout(meterBox);

    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    m_statusSymbol = new SymbolView(QStringLiteral("waveform"), 14, Theme::textTertiary(), this);
    m_status =
        new PlainTextLabel(QString(), UiStyle::systemFont(12, QFont::Medium), Theme::textSecondary(), this);
    // The no-microphone text takes two lines: shown whole, never cut.
    m_status->setWordWrap(true);
    status->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    status->addWidget(m_status, 1);
    layout->addLayout(status);
    layout->addStretch();

    // A button that would open nothing is not offered: the words say where to look instead.
    const bool canOpenSound = context.systemSettingsOpener.canOpenLink(
        SystemSettingsOpener::link(SystemSettingsOpener::Pane::soundInput));
    // Where the sound-input link cannot be opened, the hint takes the button's place; otherwise
    // m_switchHint stays null.
    if (!canOpenSound) {
        m_switchHint = new PlainTextLabel(
            loc(QStringLiteral(
                "Connect a microphone, or choose one in your desktop's sound settings or volume "
                "control (such as pavucontrol), then try again.")),
            UiStyle::systemFont(12), Theme::textSecondary(), this);
        m_switchHint->setObjectName(QStringLiteral("switchMicrophoneHint"));
        m_switchHint->setWordWrap(true);
        layout->addWidget(m_switchHint);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_switchButton = new QPushButton(loc(QStringLiteral("切换麦克风")), this);
    m_switchButton->setMinimumHeight(BlackPillButton::minimumHeight);
    m_nextButton = new BlackPillButton(loc(QStringLiteral("下一步：测快捷键")), this);
    m_nextButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(m_switchButton);
    // The button always exists but is hidden when nothing can open, so its accessor never returns
    // null.
    m_switchButton->setVisible(canOpenSound);
    buttons->addWidget(m_nextButton, 1);
    layout->addLayout(buttons);

    // The context is captured by reference, so it must outlive this page.
    connect(m_switchButton, &QPushButton::clicked, this, [this, &context] {
        // Listen afresh; a passed check stays passed.
        m_monitor.clearDetection();
        context.systemSettingsOpener.openLink(
            SystemSettingsOpener::link(SystemSettingsOpener::Pane::soundInput));
    });
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        if (!m_model.micChecked())
            m_model.skipMicCheck(); // only offered without a microphone
        m_model.showShortcutTest();
    });
    connect(&m_microphone, &MicrophoneAccess::inputDevicesChanged, this, &MicTestPage::onInputDevicesChanged);
    // Only a change to true counts: clearDetection() resetting the latch does not undo a passed
    // check.
    connect(&m_monitor, &AudioLevelMonitor::hasDetectedSoundChanged, this, [this](bool detected) {
        if (detected)
            m_model.markMicChecked();
    });
    // The monitor is shared, so a latch set before this page existed still counts; its signal will
    // not fire again.
    if (m_monitor.hasDetectedSound())
        m_model.markMicChecked();
    connect(&m_model, &WizardModel::changed, this, &MicTestPage::refresh);
    refresh();
}

MicTestPage::~MicTestPage()
{
    // A page destroyed while shown (its window deleted) gets no hide: the microphone is released
    // here too.
    if (m_listening)
        m_monitor.stop();
}

QString MicTestPage::statusText() const
{
    return m_status->text();
}

void MicTestPage::refresh()
{
    const bool checked = m_model.micChecked();
    // Missing applies only while unchecked: a microphone that disappears after a pass keeps the
    // check and its text.
    const bool missing = !checked && !m_hasMicrophone;
    m_statusSymbol->setSymbol(checked   ? QStringLiteral("checkmark.circle.fill")
                              : missing ? QStringLiteral("exclamationmark.triangle.fill")
                                        : QStringLiteral("waveform"));
    m_statusSymbol->setColor(checked ? Theme::brand() : Theme::textTertiary());
    if (checked)
        m_status->setText(loc(QStringLiteral("听到声音了 —— 麦克风工作正常")));
    else if (missing)
        m_status->setText(loc(
            QStringLiteral("No microphone was found. Connect one to test it, or go on without the test.")));
    else
        m_status->setText(loc(QStringLiteral("等待检测到你说话…")));
    m_status->setColor(checked ? Theme::textPrimary() : Theme::textSecondary());
    // Next is enabled after a pass, or with no microphone to test; while waiting for sound it
    // stays disabled.
    m_nextButton->setEnabled(checked || missing);
}

void MicTestPage::onInputDevicesChanged()
{
    m_hasMicrophone = m_microphone.hasInputDevice();
    // The capture follows the device it opened: listen again, to the microphone there is now.
    if (m_listening) {
        m_monitor.stop();
        m_monitor.start();
    }
    refresh();
}

void MicTestPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, for example on minimising and
    // restoring. They leave listening as it is; only the widget's own show and hide switch it.
    if (!event->spontaneous() && !m_listening) {
        m_listening = true;
        m_monitor.start();
    }
}

void MicTestPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_listening) {
        m_listening = false;
        m_monitor.stop();
    }
}
