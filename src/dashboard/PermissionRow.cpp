#include "dashboard/PermissionRow.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PanelStyle.h"
#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PermissionRow::PermissionRow(const QString& title, const QString& reason, std::function<void()> openSettings,
                             QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new PlainTextLabel(title, PanelStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), this));
    texts->addWidget(new PlainTextLabel(reason, PanelStyle::systemFont(11), Theme::textSecondary(), this));
    row->addLayout(texts, 1);

    m_button = new QPushButton(loc(QStringLiteral("Open Settings")), this);
    m_button->setFont(PanelStyle::systemFont(11));
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, [openSettings] {
        if (openSettings)
            openSettings();
    });
}
