#pragma once

#include <QWidget>

// After the fourth practice task: a large check mark, "all four passed" and where to go on.
class PracticeAllDonePage : public QWidget {
    Q_OBJECT
public:
    explicit PracticeAllDonePage(QWidget* parent = nullptr);
};
