#pragma once

#include "platform/DescribedError.h"

#include <QNetworkReply>

// A streamed reply that failed after its status had arrived (connection lost, idle time-out). The
// stream's callers show a text of their own for it, so it is kept apart from KovaAPIError.
class NetworkTransferError : public DescribedError {
public:
    explicit NetworkTransferError(QNetworkReply::NetworkError code) : m_code(code) {}
    QNetworkReply::NetworkError code() const { return m_code; }
    QString description() const override;

private:
    QNetworkReply::NetworkError m_code;
};
