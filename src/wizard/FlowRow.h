#pragma once

#include "wizard/FlowStep.h"

#include <QList>
#include <QWidget>

// A practice task's picture of what to do, left to right: its steps (key caps or speech bubbles)
// joined by arrows, centred.
class FlowRow : public QWidget {
    Q_OBJECT
public:
    explicit FlowRow(const QList<FlowStep>& steps, QWidget* parent = nullptr);

    static constexpr int gap = 10;

    const QList<FlowStep>& steps() const { return m_steps; }
    // The view of one step.
    static QWidget* flowStepView(const FlowStep& step, QWidget* parent);

private:
    QList<FlowStep> m_steps;
};
