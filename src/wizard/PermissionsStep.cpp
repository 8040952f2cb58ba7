/*
 * Shows a header and a card with a microphone row and an accessibility row, both kept in step with
 * WizardModel through its changed signal. While the step is shown, a timer reads accessibility
 * trust and microphone status each pollInterval and writes them into the model, so data runs from
 * the platform to the model, then through refresh to the rows. The microphone button starts an
 * asynchronous request whose answer the model takes. The accessibility button opens the desktop's
 * accessibility pane.
 */
#include "wizard/PermissionsStep.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SystemSettingsOpener.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/SettingsCard.h"
#include "ui/UiStyle.h"
#include "wizard/PermissionStateRow.h"
#include "wizard/WizardContext.h"
#include "wizard/WizardModel.h"

#include <QCoroTask>
#include <QShowEvent>
#include <QVBoxLayout>

PermissionsStep::PermissionsStep(WizardModel& model, const WizardContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new PlainTextLabel(loc(QStringLiteral("Permissions")),
                                         UiStyle::systemFont(22, QFont::Bold), Theme::textPrimary(), this));
    auto* subtitle = new PlainTextLabel(
        loc(QStringLiteral(
            "Talvori needs microphone access to record and accessibility access to type text.")),
        UiStyle::systemFont(13), Theme::textSecondary(), this);
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    layout->addLayout(header);

    auto* card = new SettingsCard(this);
    m_microphoneRow = new PermissionStateRow(loc(QStringLiteral("Microphone")),
                                             loc(QStringLiteral("Required for voice recording")), {}, card);
    connect(m_microphoneRow, &PermissionStateRow::grantRequested, this, &PermissionsStep::requestMicrophone);
    // Linux has no prompt for this trust: the desktop's accessibility settings are the one place
    // to look. The poll picks up a change.
    // Where nothing opens, the row says what decides it on X11: the display's extensions.
    const bool canOpen = context.systemSettingsOpener.canOpenLink(
        SystemSettingsOpener::link(SystemSettingsOpener::Pane::accessibility));
    m_accessibilityRow = new PermissionStateRow(
        loc(QStringLiteral("Accessibility")), loc(QStringLiteral("Required for text insertion")),
        canOpen ? std::nullopt
                : std::optional<QString>(loc(QStringLiteral(
                      "Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
                      "turns them on. Where they are missing, start an X11 session that offers both."))),
        card);
    // The lambda reads context when clicked, and m_context is also a reference, so the context
    // must outlive the step.
    connect(m_accessibilityRow, &PermissionStateRow::grantRequested, this, [&context] {
        context.systemSettingsOpener.openLink(
            SystemSettingsOpener::link(SystemSettingsOpener::Pane::accessibility));
    });
    card->addWidget(m_microphoneRow);
    card->addWidget(new Hairline(Qt::Horizontal, Theme::border(), card));
    card->addWidget(m_accessibilityRow);
    layout->addWidget(card);
    layout->addStretch();

    // Connecting and then calling refresh once shows the model's current state before any change
    // arrives.
    connect(&m_model, &WizardModel::changed, this, &PermissionsStep::refresh);
    refresh();
}

PermissionsStep::~PermissionsStep() = default;

void PermissionsStep::refresh()
{
    m_microphoneRow->setGranted(m_model.hasMicPermission());
    m_accessibilityRow->setGranted(m_model.hasAccessibility());
}

void PermissionsStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new visit of the step.
    if (!event->spontaneous())
        startPermissionPolling();
}

void PermissionsStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Like showEvent, only a hide requested by the program stops the poll; minimising the window
    // leaves it running.
    if (!event->spontaneous())
        stopPermissionPolling();
}

void PermissionsStep::startPermissionPolling()
{
    // Assigning a new timer to m_poll drops the one held before, so a repeated start leaves a
    // single poll.
    m_poll = m_context.clock.repeating(pollInterval, this, [this] {
        m_model.setHasAccessibility(m_context.accessibilityTrust.isTrusted());
        // Only authorized counts as held; every other status reads as missing.
        m_model.setHasMicPermission(m_context.microphoneAccess.status() ==
                                    MicrophoneAccess::Status::authorized);
    });
}

void PermissionsStep::stopPermissionPolling()
{
    m_poll.reset();
}

void PermissionsStep::requestMicrophone()
{
    // The click slot cannot await, so the coroutine is handed to detach together with the wizard's
    // log category and a description.
    detach(askForMicrophone(), lcWizard, "Asking for the microphone");
}

QCoro::Task<void> PermissionsStep::askForMicrophone()
{
    // The model takes the answer also when the user has moved on to another step meanwhile.
    co_await whileAlive(this, m_model.takeMicPermissionAnswer(m_context.microphoneAccess.requestAccess()));
    // This raises the top-level window that holds the step, not the step alone.
    QWidget* window = this->window();
    window->raise();
    window->activateWindow();
}
