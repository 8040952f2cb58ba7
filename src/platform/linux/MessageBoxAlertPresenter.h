#pragma once

#include "platform/AlertPresenter.h"

#include <QWidget>
#include <functional>

// Alerts as QMessageBoxes. With a parent window the box is window-modal over it, otherwise
// application-modal. It is opened with open() and awaited, never run in a nested event loop.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    using ParentProvider = std::function<QWidget*()>;

    // By default the alert is placed over the active window, when there is one.
    explicit MessageBoxAlertPresenter(ParentProvider parentProvider = {});

    QCoro::Task<int> present(AlertRequest request) override;

private:
    ParentProvider m_parentProvider;
};
