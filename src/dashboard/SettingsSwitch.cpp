/*
 * Puts the two-line label beside a SwitchButton and forwards the button's clicked signal as
 * toggledByUser. Qt emits clicked only on user activation, and setChecked also blocks the button's
 * other signals while it sets the state.
 */
#include "dashboard/SettingsSwitch.h"

#include "dashboard/SettingsRowTexts.h"
#include "dashboard/SwitchButton.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

SettingsSwitch::SettingsSwitch(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_switch(new SwitchButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(SettingsRowTexts::make(title, subtitle, this, true), 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The switch carries no text, so the title serves as its accessible name.
    m_switch->setAccessibleName(title);
    connect(m_switch, &SwitchButton::clicked, this, &SettingsSwitch::toggledByUser);
}

bool SettingsSwitch::isChecked() const
{
    return m_switch->isChecked();
}

void SettingsSwitch::setChecked(bool checked)
{
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(checked);
}
