#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

struct AlertRequest {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Informational;
    QString title;
    QString text;
    // Button titles, first is the default. One "OK"-like button when a single entry.
    QStringList buttons;
    // Above normal windows (the program's floating-level alerts).
    bool floating = false;
};

// Modal alerts. present() never runs a nested event loop: it resolves when the user answers.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // The index of the button chosen; -1 when the alert was dismissed without a button.
    virtual QCoro::Task<int> present(AlertRequest request) = 0;
};
