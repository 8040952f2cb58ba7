#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

// A row of joined segments of which one is selected. It reports only the user's clicks
// (chosenByUser); setSelected() shows a value and reports nothing.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);

    int selected() const;
    void setSelected(int index);
    QList<QAbstractButton*> segments() const;

Q_SIGNALS:
    void chosenByUser(int index);

private:
    QButtonGroup* m_group;
};
