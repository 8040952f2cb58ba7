#pragma once

#include "platform/AlertPresenter.h"

#include <QList>
#include <QObject>

// Records every alert and answers it: at once with `answer` (default: the first button), or, with
// `holdAnswers`, only when the test calls answerPending().
class RecordingAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT
public:
    QCoro::Task<int> present(AlertRequest request) override;
    void answerPending(int button);

    QList<AlertRequest> alerts;
    int answer = 0;
    bool holdAnswers = false;

Q_SIGNALS:
    void presented();
    void answered(int button);
};
