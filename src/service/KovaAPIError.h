#pragma once

#include "platform/DescribedError.h"

#include <QNetworkReply>
#include <QString>

// Error of a service call. Its description is the text the user sees.
class KovaAPIError : public DescribedError {
public:
    enum class Kind { httpError, networkUnavailable, invalidResponse };

    static KovaAPIError httpError(int status, const QString& body);
    // `code` is the network stack's error for the failed transfer; our own idle time-out reports
    // QNetworkReply::TimeoutError.
    static KovaAPIError networkUnavailable(QNetworkReply::NetworkError code);
    static KovaAPIError invalidResponse();

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // The body of an httpError as UTF-8 text; empty when it was not valid UTF-8.
    const QString& body() const { return m_body; }
    QNetworkReply::NetworkError networkCode() const { return m_code; }

    QString description() const override;

private:
    explicit KovaAPIError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    int m_status = 0;
    QString m_body;
    QNetworkReply::NetworkError m_code = QNetworkReply::NoError;
};
