/*
 * Builds the KovaAPIError values that the API layer throws and turns each one into the text shown
 * to the user. An HTTP error keeps its status and body text, and description() prefers the body's
 * "detail", then its "error", then a bare status line. Network failures map groups of Qt error
 * codes to a few fixed texts, which are passed through loc() like the invalid-response text.
 */
#include "service/KovaAPIError.h"

#include "foundation/L10n.h"

#include <QJsonDocument>
#include <QJsonObject>

KovaAPIError KovaAPIError::httpError(int status, const QString& body)
{
    KovaAPIError e(Kind::httpError);
    e.m_status = status;
    e.m_body = body;
    return e;
}

KovaAPIError KovaAPIError::networkUnavailable(QNetworkReply::NetworkError code)
{
    KovaAPIError e(Kind::networkUnavailable);
    e.m_code = code;
    return e;
}

KovaAPIError KovaAPIError::invalidResponse()
{
    return KovaAPIError(Kind::invalidResponse);
}

namespace {

QString networkText(QNetworkReply::NetworkError code)
{
    // Every code that is not listed falls to the general network text.
    switch (code) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("网络未连接,请检查网络");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("网络超时,请重试");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("无法连接到服务器");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("网络连接中断,请重试");
    default:
        return QStringLiteral("网络异常,请检查网络");
    }
}

} // namespace

QString KovaAPIError::description() const
{
    switch (m_kind) {
    case Kind::httpError: {
        // Example: status 429 with the body {"detail":"x"} gives "429: x", and a body that is not
        // a JSON object gives "HTTP 429".
        const auto doc = QJsonDocument::fromJson(m_body.toUtf8());
        if (doc.isObject()) {
            const auto object = doc.object();
            if (object.value(QLatin1String("detail")).isString())
                return QStringLiteral("%1: %2").arg(m_status).arg(
                    object.value(QLatin1String("detail")).toString());
            if (object.value(QLatin1String("error")).isString())
                return QStringLiteral("%1: %2").arg(m_status).arg(
                    object.value(QLatin1String("error")).toString());
        }
        return QStringLiteral("HTTP %1").arg(m_status);
    }
    case Kind::networkUnavailable:
        return loc(networkText(m_code));
    case Kind::invalidResponse:
        return loc(QStringLiteral("服务器响应异常"));
    }
    return {};
}
