/*
 * Records each request and emits presented() before answering, so a test can react while the alert
 * is still open.
 */
#include "RecordingAlertPresenter.h"

#include <QCoroSignal>

QCoro::Task<int> RecordingAlertPresenter::present(AlertRequest request)
{
    alerts.append(request);
    Q_EMIT presented();
    if (!holdAnswers)
        co_return answer;
    // A single answered() emission resumes every held alert with the same button.
    const auto button = co_await qCoro(this, &RecordingAlertPresenter::answered);
    co_return button;
}

void RecordingAlertPresenter::answerPending(int button)
{
    Q_EMIT answered(button);
}
