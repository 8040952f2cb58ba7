#pragma once

#include "wizard/FlowStep.h"

#include <QList>
#include <QWidget>
#include <functional>

class FlowRow;
class PlainTextLabel;
class QLabel;
class QVBoxLayout;
class Settings;
class WizardModel;

// One practice task: its number of four, its title, the flow row of what to do (drawn from the
// shortcuts as they are now, and again whenever one changes), the task's own content, and a
// footer that gives way to the "通过！" badge while the task shows as passed.
class PracticeTaskPage : public QWidget {
    Q_OBJECT
public:
    PracticeTaskPage(WizardModel& model, Settings& settings, int taskIndex, const QString& title,
                     std::function<QList<FlowStep>()> flow, const QString& footer, QWidget* content,
                     QWidget* parent = nullptr);

    int taskIndex() const { return m_taskIndex; }
    QString chipText() const;
    QString titleText() const;
    FlowRow* flowRow() const { return m_flowRow; }
    QWidget* content() const { return m_content; }
    bool showsBadge() const;
    QWidget* badge() const { return m_badge; }
    PlainTextLabel* footer() const { return m_footer; }

private:
    void rebuildFlowRow();
    void refresh();

    WizardModel& m_model;
    int m_taskIndex;
    std::function<QList<FlowStep>()> m_flow;
    QVBoxLayout* m_layout;
    QLabel* m_chip;
    PlainTextLabel* m_title;
    FlowRow* m_flowRow = nullptr;
    QWidget* m_content;
    QWidget* m_badge;
    PlainTextLabel* m_footer;
};
