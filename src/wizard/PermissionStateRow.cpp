/*
 * Shows a permission's title and reason on the left and, on the right, a check mark and a grant
 * button, whose visibility setGranted decides. When the optional instead text is given, that label
 * replaces the button. A button click is only re-emitted as grantRequested. The row never changes
 * its own granted state: its owner calls setGranted.
 */
#include "wizard/PermissionStateRow.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"
#include "wizard/BlackPillButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PermissionStateRow::PermissionStateRow(const QString& title, const QString& reason,
                                       const std::optional<QString>& instead, QWidget* parent)
    : QWidget(parent),
      m_button(new BlackPillButton(loc(QStringLiteral("Grant Access")), this, BlackPillButton::Size::small)),
      m_check(new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, Theme::brand(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(
        new PlainTextLabel(title, UiStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), this));
    labels->addWidget(new PlainTextLabel(reason, UiStyle::systemFont(11), Theme::textSecondary(), this));
    if (instead) {
        m_instead = new PlainTextLabel(*instead, UiStyle::systemFont(11), Theme::textSecondary(), this);
        m_instead->setObjectName(QStringLiteral("permissionInstead"));
        m_instead->setWordWrap(true);
        labels->addWidget(m_instead);
    }
    row->addLayout(labels, 1);
    row->addStretch();
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &PermissionStateRow::grantRequested);
    // The constructor sets the ungranted state, so the check mark, button and instead label start
    // out consistent.
    setGranted(false);
}

void PermissionStateRow::setGranted(bool granted)
{
    m_granted = granted;
    m_check->setVisible(granted);
    // A button that would open nothing is not offered: the words take its place.
    m_button->setVisible(!granted && !m_instead);
    // The instead text shows only while the permission is missing.
    if (m_instead)
        m_instead->setVisible(!granted);
}

QString PermissionStateRow::insteadText() const
{
    // isVisibleTo(this) asks whether the label would show within the row, so the answer holds even
    // while the row itself is off screen.
    return m_instead && m_instead->isVisibleTo(this) ? m_instead->text() : QString();
}
