#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// A self-signed certificate and its private key for 127.0.0.1, made at run time with the openssl
// command in a temporary directory (removed with the object), for a local HTTPS server. Nothing
// trusts it unless told to: whoever talks to that server adds the certificate to the trusted ones
// of its own process.
class LocalTlsCertificate {
public:
    // Makes a new certificate and key; false, with error() saying why, when they could not be made.
    bool create();

    QSslCertificate certificate() const { return m_certificate; }
    QSslKey key() const { return m_key; }
    // The PEM files, for another program to load.
    QString certificatePath() const;
    QString keyPath() const;
    QString error() const { return m_error; }

    // The certificate and key in these PEM files; false, with a message, when they cannot be read.
    static bool load(const QString& certificatePath, const QString& keyPath, QSslCertificate* certificate,
                     QSslKey* key, QString* error);

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
};
