/*
 * Decides whether the account requires a newer client and, if so, shows a blocking alert,
 * optionally opens a download address and asks the application to quit. enforceMinVersionIfNeeded
 * reads the minimum from AuthStore and our version from ServiceConnection, compares them with
 * isOlder, throttles with the Clock, fills the text with fillPlaceholders and picks the address
 * with downloadAddress. The only state kept between calls is when the alert was last shown.
 */
#include "service/ClientUpdatePresenter.h"

#include "service/AuthStore.h"
#include "service/ServiceConnection.h"

#include "foundation/L10n.h"
#include "platform/AlertPresenter.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/UrlOpener.h"

namespace {

// Splits on dots and drops empty pieces, so "1..2" gives [1, 2] and "1.x. 3" gives [1, 0, 0].
QList<qint64> versionParts(const QString& version)
{
    QList<qint64> parts;
    for (const auto& part : version.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        // An optional sign and decimal digits only: toLongLong would also take blanks around it.
        const bool plain = !part.isEmpty() && !part.at(0).isSpace() && !part.back().isSpace();
        const qint64 value = part.toLongLong(&ok, 10);
        parts.append(ok && plain ? value : 0);
    }
    return parts;
}

// Fills each "%@" of a format with the next value, in order.
QString fillPlaceholders(const QString& format, const QStringList& values)
{
    const auto pieces = format.split(QStringLiteral("%@"));
    QString text = pieces.value(0);
    // A missing value becomes empty text and extra values are ignored: "%@ of %@" with {"2"} gives
    // "2 of ".
    for (qsizetype i = 1; i < pieces.size(); ++i)
        text += values.value(i - 1) + pieces.at(i);
    return text;
}

} // namespace

ClientUpdatePresenter::ClientUpdatePresenter(AlertPresenter& alerts, UrlOpener& opener, Clock& clock,
                                             AuthStore& authStore, ServiceConnection& connection,
                                             QObject* parent)
    : QObject(parent), m_alerts(alerts), m_opener(opener), m_clock(clock), m_authStore(authStore),
      m_connection(connection)
{}

bool ClientUpdatePresenter::isOlder(const QString& a, const QString& b)
{
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    // The shorter list is padded with zeros, so "1.2" against "1.2.1" compares 0 with 1 in the
    // third part and is older, while "1.2.0" equals "1.2".
    const auto n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 va = i < pa.size() ? pa.at(i) : 0;
        const qint64 vb = i < pb.size() ? pb.at(i) : 0;
        if (va != vb)
            return va < vb;
    }
    return false;
}

QUrl ClientUpdatePresenter::downloadAddress(const std::optional<QString>& fromAccount, const QUrl& webHost)
{
    if (fromAccount && !fromAccount->trimmed().isEmpty())
        return QUrl(*fromAccount, QUrl::StrictMode);
    QUrl url = webHost;
    if (url.isValid())
        url.setPath(QStringLiteral("/download"));
    return url;
}

QCoro::Task<void> ClientUpdatePresenter::enforceMinVersionIfNeeded()
{
    const auto& user = m_authStore.user();
    if (!user || !user->minClientVersion || user->minClientVersion->isEmpty())
        co_return;
    const QString minimum = *user->minClientVersion;
    const QString current = m_connection.clientVersion();
    if (!isOlder(current, minimum))
        co_return;
    // The time is recorded before the alert is awaited, so a second call made while the alert is
    // still open returns here too.
    const qint64 now = m_clock.monotonicMs();
    if (m_lastShownMs && now - *m_lastShownMs <= 600 * 1000)
        co_return;
    m_lastShownMs = now;

    const auto download = downloadAddress(
        m_authStore.user() ? m_authStore.user()->clientDownloadURL : std::nullopt, m_connection.webURL());
    AlertRequest alert;
    alert.style = AlertRequest::Style::Critical;
    alert.title = loc(QStringLiteral("版本过旧，需要立即升级"));
    alert.text = fillPlaceholders(
        loc(QStringLiteral("当前版本 %@ 已不再支持。请立即下载最新版 %@ 继续使用。")), {current, minimum});
    alert.buttons = {loc(QStringLiteral("下载新版")), loc(QStringLiteral("退出应用"))};
    alert.floating = true;
    const int choice = co_await whileAlive(this, m_alerts.present(alert));
    // Index 0 is the download button; every answer ends in quitRequested, and an address that is
    // not a web address is never opened.
    if (choice == 0 && UrlOpener::isWebAddress(download))
        m_opener.open(download);
    Q_EMIT quitRequested();
}
