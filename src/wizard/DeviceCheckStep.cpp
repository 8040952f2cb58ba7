#include "wizard/DeviceCheckStep.h"

#include "wizard/MicTestPage.h"
#include "wizard/ProgressCapsules.h"
#include "wizard/ShortcutTestPage.h"
#include "wizard/WizardModel.h"

#include <QVBoxLayout>

DeviceCheckStep::DeviceCheckStep(WizardModel& model, AudioLevelMonitor& monitor, const WizardContext& context,
                                 std::function<HotkeyManager::Pause()> pauseShortcuts, QWidget* parent)
    : QWidget(parent), m_model(model), m_monitor(monitor), m_context(context),
      m_pauseShortcuts(std::move(pauseShortcuts)),
      m_capsules(new ProgressCapsules(2, model.setupSubstep(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(m_capsules, 0, Qt::AlignHCenter);
    showPage(model.setupSubstep());
    connect(&m_model, &WizardModel::setupSubstepChanged, this, &DeviceCheckStep::showPage);
}

void DeviceCheckStep::showPage(int substep)
{
    m_capsules->setCurrent(substep);
    if (m_page) {
        // Hidden first, so the page lets go of what it holds before the next one takes it; deleted
        // later, as the user's click on it may still be running.
        m_page->hide();
        m_page->deleteLater();
    }
    if (substep == 0)
        m_page = new MicTestPage(m_model, m_monitor, m_context, this);
    else
        m_page = new ShortcutTestPage(m_model, m_context, m_pauseShortcuts, this);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_page, 1);
    // On screen now, not at the layout's next turn: the page takes what it holds at once.
    m_page->show();
}
