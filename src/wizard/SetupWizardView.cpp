/*
 * Runs the setup wizard. The model holds the current step and the button states, and this view
 * turns the model's signals into screens. Back and Next call the model, currentStepChanged
 * replaces the step widget and moves the dots, and changed updates the navigation bar. The view
 * also passes program reports to the practice step, checks the microphone once on first show, and,
 * when the ready step asks, stores setup as complete and emits setupDidComplete a single time.
 */
#include "wizard/SetupWizardView.h"

#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutConfig.h"
#include "foundation/Theme.h"
#include "platform/AccessibilityTrust.h"
#include "platform/AudioCapture.h"
#include "platform/MicrophoneAccess.h"
#include "ui/Hairline.h"
#include "wizard/AudioLevelMonitor.h"
#include "wizard/BlackPillButton.h"
#include "wizard/DeviceCheckStep.h"
#include "wizard/PermissionsStep.h"
#include "wizard/PracticeStep.h"
#include "wizard/ReadyStep.h"
#include "wizard/StepIndicator.h"
#include "wizard/WizardModel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {} // namespace

// m_context is declared before m_model and m_monitor, so it has already been moved in when they
// read from it here. A missing capture factory gives the monitor a null capture.
SetupWizardView::SetupWizardView(AppState* appState, WizardContext context, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_context(std::move(context)),
      m_model(new WizardModel(m_context.clock, m_context.accessibilityTrust.isTrusted(), this)),
      m_monitor(new AudioLevelMonitor(
          m_context.makeLevelMonitorCapture ? m_context.makeLevelMonitorCapture() : nullptr, this))
{
    setFixedSize(viewSize);
    setAutoFillBackground(true);
    // With auto-fill on, the palette's window colour paints the background that shows through the
    // transparent holder and viewport.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_dots = new StepIndicator(WizardModel::totalSteps, this);
    auto* dotsBox = new QHBoxLayout;
    dotsBox->setContentsMargins(0, 14, 0, 14);
    dotsBox->addWidget(m_dots, 0, Qt::AlignCenter);
    layout->addLayout(dotsBox);
    layout->addWidget(new Hairline(Qt::Horizontal, Theme::border(), this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_stepHolder = new QWidget;
    m_stepHolder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(m_stepHolder);
    holderLayout->setContentsMargins(28, 28, 28, 28);
    holderLayout->setSpacing(20);
    m_scroll->setWidget(m_stepHolder);
    // The viewport and the holder draw nothing, so the steps sit on the view's own background.
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(new Hairline(Qt::Horizontal, Theme::border(), this));

    m_navigation = new QWidget(this);
    auto* bar = new QHBoxLayout(m_navigation);
    bar->setContentsMargins(28, 14, 28, 14);
    m_back = new QPushButton(loc(QStringLiteral("Back")), m_navigation);
    m_back->setMinimumHeight(BlackPillButton::minimumHeight);
    m_back->setMinimumWidth(80);
    m_next = new BlackPillButton(QString(), m_navigation);
    bar->addWidget(m_back);
    bar->addStretch();
    bar->addWidget(m_next);
    // The bar keeps its height on the last step, where it holds nothing.
    m_navigation->setFixedHeight(14 + BlackPillButton::minimumHeight + 14);
    layout->addWidget(m_navigation);

    connect(m_back, &QPushButton::clicked, m_model, &WizardModel::goBack);
    connect(m_next, &QPushButton::clicked, m_model, &WizardModel::goNext);
    connect(m_model, &WizardModel::currentStepChanged, this, &SetupWizardView::showStep);
    connect(m_model, &WizardModel::changed, this, &SetupWizardView::refreshNavigation);
    // Called directly, so the first step and the bar appear without waiting for a model signal.
    showStep(m_model->currentStep());
    refreshNavigation();
}

SetupWizardView::~SetupWizardView()
{
    // The steps (also those replaced and waiting to be deleted) let go of what they hold (the
    // shortcut pause, the microphone, the report subscriptions) while the state and the monitor
    // they use still exist.
    delete m_scroll;
    delete m_monitor;
    delete m_model;
}

void SetupWizardView::onFlowCompleted(RecordingMode mode)
{
    // qobject_cast gives null when no step is shown or when the step is a different one, so the
    // report is dropped.
    if (auto* practice = qobject_cast<PracticeStep*>(m_step.data()))
        practice->onFlowCompleted(mode);
}

void SetupWizardView::onChatOpened()
{
    if (auto* practice = qobject_cast<PracticeStep*>(m_step.data()))
        practice->onChatOpened();
}

void SetupWizardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore; only the first show the
    // program makes reads the microphone status.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        checkMicPermission();
    }
}

void SetupWizardView::checkMicPermission()
{
    m_model->setHasMicPermission(m_context.microphoneAccess.status() == MicrophoneAccess::Status::authorized);
}

HotkeyManager::Pause SetupWizardView::pauseShortcuts()
{
    // The QPointer is null once the AppState is gone, so the test gets an empty Pause and holds
    // nothing.
    if (!m_appState)
        return {};
    return m_context.hotkeyManager.pause();
}

void SetupWizardView::showStep(int step)
{
    if (m_step) {
        // Hidden first, so the step lets go of what it holds before the next one takes it;
        // deleted later, as a click on it may still be running.
        m_step->hide();
        m_step->deleteLater();
    }
    // Any step past 2 builds the ready step, and only that step is connected to finish.
    switch (step) {
    case 0:
        m_step = new PermissionsStep(*m_model, m_context, m_stepHolder);
        break;
    case 1:
        m_step = new DeviceCheckStep(
            *m_model, *m_monitor, m_context, [this] { return pauseShortcuts(); }, m_stepHolder);
        break;
    case 2:
        m_step = new PracticeStep(*m_model, m_context, m_stepHolder);
        break;
    default: {
        auto* ready = new ReadyStep(*m_model, m_context, m_stepHolder);
        connect(ready, &ReadyStep::finishRequested, this, &SetupWizardView::finish);
        m_step = ready;
        break;
    }
    }
    m_stepHolder->layout()->addWidget(m_step);
    m_step->show();
    m_dots->setCurrent(step);
}

void SetupWizardView::refreshNavigation()
{
    m_back->setVisible(m_model->showsBack());
    m_next->setVisible(m_model->showsNext());
    m_next->setText(m_model->nextButtonLabel());
    m_next->setEnabled(m_model->nextEnabled());
    // Asks the layout to measure again, since a new label can change the button's width.
    m_next->updateGeometry();
}

void SetupWizardView::finish()
{
    // Guards against a second press, so the setting is written and the signal emitted only once.
    if (m_finished)
        return;
    m_finished = true;
    m_context.settings.setHasCompletedSetup(true);
    // The completion closes the window: nothing of this view is touched after it.
    Q_EMIT setupDidComplete();
}

QString SetupWizardView::shortKeyLabel(quint32 keyCode)
{
    if (keyCode == ShortcutConfig::capsLockKey)
        return QStringLiteral("Caps");
    return ShortcutConfig::modifierSymbol(keyCode);
}

KeyVisual SetupWizardView::keyVisual(const ShortcutConfig& shortcut, const KeyboardLayout* layout)
{
    // A modifier tapped on its own shows one cap with its short label.
    if (shortcut.isModifierTap)
        return KeyVisual::single(shortKeyLabel(shortcut.keyCode));
    static const std::pair<quint32, const char*> order[] = {
        {ShortcutConfig::fnMask, "Fn"},       {ShortcutConfig::controlMask, "Ctrl"},
        {ShortcutConfig::optionMask, "Alt"},  {ShortcutConfig::commandMask, "Super"},
        {ShortcutConfig::shiftMask, "Shift"},
    };
    // Only the first held modifier in this order is shown: Ctrl and Shift held with a letter give
    // the caps Ctrl and that letter, with Shift left out.
    for (const auto& [mask, label] : order) {
        if ((shortcut.modifiers & mask) == 0)
            continue;
        // A key code that is itself a modifier uses the short label; any other key is named as it
        // types in layout.
        const QString key = ShortcutConfig::isModifierKeyCode(shortcut.keyCode)
                                ? shortKeyLabel(shortcut.keyCode)
                                : ShortcutConfig::keyName(shortcut.keyCode, layout);
        return KeyVisual::combo(QString::fromLatin1(label), key);
    }
    return KeyVisual::single(ShortcutConfig::keyName(shortcut.keyCode, layout));
}
