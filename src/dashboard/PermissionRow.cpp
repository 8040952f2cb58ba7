/*
 * Builds a settings row from the shared title-and-reason column and an Open Settings button whose
 * click is passed on as openSettingsRequested. When words for instead are given, the button is
 * hidden and the words go under the reason.
 */
#include "dashboard/PermissionRow.h"

#include "dashboard/SettingsRowTexts.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PermissionRow::PermissionRow(const QString& title, const QString& reason,
                             const std::optional<QString>& instead, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* texts = SettingsRowTexts::make(title, reason, this, false);
    // Stretch 1 gives the texts the spare width, which keeps the button at the right edge.
    row->addLayout(texts, 1);

    m_button = new QPushButton(loc(QStringLiteral("Open Settings")), this);
    m_button->setFont(UiStyle::systemFont(11));
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &PermissionRow::openSettingsRequested);

    // A button that would open nothing is not offered: the words take its place.
    if (instead) {
        // The button is hidden, not removed, so button() still returns it.
        m_button->hide();
        m_instead = new PlainTextLabel(*instead, UiStyle::systemFont(11), Theme::textSecondary(), this);
        m_instead->setObjectName(QStringLiteral("permissionInstead"));
        m_instead->setWordWrap(true);
        texts->addWidget(m_instead);
    }
}

QString PermissionRow::insteadText() const
{
    // isVisibleTo asks about the row itself, so the answer holds before the row is on screen.
    // Without words for instead the label is null and this is empty.
    return m_instead && m_instead->isVisibleTo(this) ? m_instead->text() : QString();
}
