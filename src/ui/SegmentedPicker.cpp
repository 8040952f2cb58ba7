/*
 * Builds one checkable button per label in a row without spacing and puts them in an exclusive
 * button group, each with its label index as id, so the group holds the selection. Only the
 * group's idClicked, which programmatic checking does not fire, is passed on as chosenByUser.
 */
#include "ui/SegmentedPicker.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString border = Theme::border().name();
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QPushButton(labels[i], this);
        segment->setCheckable(true);
        segment->setFont(UiStyle::systemFont(11));
        segment->setCursor(Qt::PointingHandCursor);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only the outer ends are rounded, and each segment after the first drops its left border
        // so neighbours share one 1 px line. With three labels: 0 is rounded 6 on the left, 1 is
        // square without a left border, 2 is rounded 6 on the right; one label is rounded on both
        // sides.
        const bool first = i == 0, last = i == labels.size() - 1;
        segment->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; color: %2; border: 1px solid %3; %4"
                " border-top-left-radius: %5px; border-bottom-left-radius: %5px;"
                " border-top-right-radius: %6px; border-bottom-right-radius: %6px; padding: 4px 6px; }"
                "QPushButton:checked { background: %7; color: white; }")
                .arg(Theme::cardBg().name(), Theme::textPrimary().name(), border,
                     first ? QString() : QStringLiteral("border-left: none;"),
                     first ? QStringLiteral("6") : "0", last ? QStringLiteral("6") : "0",
                     Theme::brand().name()));
        m_group->addButton(segment, i);
        row->addWidget(segment);
    }
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::chosenByUser);
}

int SegmentedPicker::selected() const
{
    // -1 while no segment is checked, as at the start.
    return m_group->checkedId();
}

void SegmentedPicker::setSelected(int index)
{
    // An index with no segment is ignored.
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

QList<QAbstractButton*> SegmentedPicker::segments() const
{
    return m_group->buttons();
}
