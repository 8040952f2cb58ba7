/*
 * Runs the openssl command to write a self-signed certificate and EC key as PEM files into the
 * object's temporary directory, then reads them back through the static load(), which also serves
 * callers with files of their own. Both paths are rebuilt from the directory on each call, so the
 * paths passed to openssl are the ones load() reads. Any failed step leaves a message in m_error
 * and returns false.
 */
#include "LocalTlsCertificate.h"

#include <QFile>
#include <QProcess>

QString LocalTlsCertificate::certificatePath() const
{
    return m_dir.filePath(QStringLiteral("certificate.pem"));
}

QString LocalTlsCertificate::keyPath() const
{
    return m_dir.filePath(QStringLiteral("key.pem"));
}

bool LocalTlsCertificate::create()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: %1").arg(m_dir.errorString());
        return false;
    }
    // Merged channels let readAll() after the exit return openssl's diagnostics from both streams
    // for the error message.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // A P-256 key (quick to make), valid for two days, for the address the server listens on.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), keyPath(),
                   QStringLiteral("-out"), certificatePath()});
    // A 30-second timeout, a crash, a start failure or a non-zero exit code all count as failure;
    // errorString() then carries Qt's reason, and the output carries openssl's.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl failed: %1 %2")
                      .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()).trimmed());
        return false;
    }
    // Reading the files back checks that openssl really wrote parseable PEM; on failure the
    // members may be left holding null values.
    return load(certificatePath(), keyPath(), &m_certificate, &m_key, &m_error);
}

bool LocalTlsCertificate::load(const QString& certificatePath, const QString& keyPath,
                               QSslCertificate* certificate, QSslKey* key, QString* error)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    // Both files must open. The message names both paths because it does not say which one failed.
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 or %2").arg(certificatePath, keyPath);
        return false;
    }
    *certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // A null result means the bytes were not PEM of the expected kind, so a key of another type,
    // such as RSA, is refused here.
    if (certificate->isNull() || key->isNull()) {
        *error = QStringLiteral("%1 or %2 holds no PEM certificate or EC key").arg(certificatePath, keyPath);
        return false;
    }
    return true;
}
