#include "dashboard/PermissionRow.h"

#include "dashboard/SettingsRowTexts.h"
#include "foundation/L10n.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPushButton>

PermissionRow::PermissionRow(const QString& title, const QString& reason, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(SettingsRowTexts::make(title, reason, this, false), 1);

    m_button = new QPushButton(loc(QStringLiteral("Open Settings")), this);
    m_button->setFont(UiStyle::systemFont(11));
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &PermissionRow::openSettingsRequested);
}
