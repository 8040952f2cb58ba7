/*
 * Lays the steps out in one horizontal row between two stretches, so the group is centred, with an
 * arrow between each pair of neighbouring step views. The spacing is set by hand rather than by
 * the layout, so that visible edges sit gap apart.
 */
#include "wizard/FlowRow.h"

#include "foundation/Theme.h"
#include "ui/SymbolView.h"
#include "wizard/FlowSpeechBubble.h"
#include "wizard/PulsingKeyCap.h"

#include <QHBoxLayout>

FlowRow::FlowRow(const QList<FlowStep>& steps, QWidget* parent) : QWidget(parent), m_steps(steps)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // 10 px between what is drawn: a key cap's widget carries room for its swell and shadow.
    row->setSpacing(0);
    row->addStretch();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QWidget* view = flowStepView(steps[i], this);
        const auto* cap = qobject_cast<PulsingKeyCap*>(view);
        // A key cap's inset is its transparent margin: with an inset of 4, the spacing on each
        // side of the cap is 6 px. qMax keeps it at 0 or more if an inset exceeds the gap.
        const int inset = cap ? cap->sideInset() : 0;
        if (i > 0)
            row->addSpacing(qMax(0, gap - inset));
        row->addWidget(view, 0, Qt::AlignVCenter);
        if (i + 1 < steps.size()) {
            row->addSpacing(qMax(0, gap - inset));
            auto* arrow = new SymbolView(QStringLiteral("arrow.right"), 11, Theme::textTertiary(), this);
            arrow->setObjectName(QStringLiteral("flowArrow"));
            row->addWidget(arrow, 0, Qt::AlignVCenter);
        }
    }
    row->addStretch();
}

QWidget* FlowRow::flowStepView(const FlowStep& step, QWidget* parent)
{
    // Any kind other than keys becomes a speech bubble.
    if (step.kind == FlowStep::Kind::keys)
        return new PulsingKeyCap(step.visual, parent);
    return new FlowSpeechBubble(step.text, parent);
}
