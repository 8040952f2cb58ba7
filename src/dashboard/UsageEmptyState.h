#pragma once

#include <QWidget>

// What the usage page shows for an account without any AI call yet.
class UsageEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit UsageEmptyState(QWidget* parent = nullptr);
};
