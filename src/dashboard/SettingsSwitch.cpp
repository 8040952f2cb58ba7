#include "dashboard/SettingsSwitch.h"

#include "dashboard/SwitchButton.h"
#include "foundation/Theme.h"
#include "ui/PanelStyle.h"
#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

SettingsSwitch::SettingsSwitch(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_switch(new SwitchButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new PlainTextLabel(title, PanelStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), this));
    auto* sub = new PlainTextLabel(subtitle, PanelStyle::systemFont(11), Theme::textSecondary(), this);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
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
