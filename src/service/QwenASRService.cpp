/*
 * Reads a whole recording into memory, builds the upload's JSON by hand and sends it through
 * KovaAPI's text call. Errors reading the file are thrown before anything is sent. Of the
 * service's errors, only HTTP 502, 503 and 504 become QwenASRError; all others pass through
 * unchanged.
 */
#include "service/QwenASRService.h"

#include "foundation/Settings.h"
#include "service/FileReadError.h"
#include "service/KovaAPI.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;

QString QwenASRService::mimeType(const QString& path)
{
    // The suffix is lower-cased, so "Take.MP3" gives "mp3" and audio/mpeg; a file with no suffix
    // gets audio/wav.
    const auto suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m4a"))
        return QStringLiteral("audio/mp4");
    if (suffix == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (suffix == QLatin1String("aac"))
        return QStringLiteral("audio/aac");
    return QStringLiteral("audio/wav");
}

QByteArray QwenASRService::uploadBody(const QByteArray& audio, const QString& mimeType,
                                      const QStringList& words)
{
    // Written directly rather than through a JSON object: the recording's base64 needs no
    // escaping, and so it is neither widened to UTF-16 nor copied once more on its way out.
    const QByteArray base64 = audio.toBase64();
    // Serialising a one-element array escapes the type; for audio/wav this gives ["audio/wav"].
    const QByteArray mime = QJsonDocument(QJsonArray{mimeType}).toJson(QJsonDocument::Compact);
    const QByteArray dictionary =
        words.isEmpty() ? QByteArray()
                        : QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact);
    QByteArray body;
    // The extra 48 bytes cover the 44 bytes of fixed keys and punctuation, so the body is built
    // without another allocation.
    body.reserve(base64.size() + mime.size() + dictionary.size() + 48);
    body.append("{\"audio\":\"").append(base64).append('"');
    // An empty word list leaves the customDictionary key out entirely.
    if (!dictionary.isEmpty())
        body.append(",\"customDictionary\":").append(dictionary);
    // The one string of a one-element array, quoted and escaped.
    body.append(",\"mimeType\":").append(mime.sliced(1, mime.size() - 2)).append('}');
    return body;
}

QCoro::Task<QString> QwenASRService::transcribe(QString audioPath, CancellationToken token,
                                                std::function<void()> whenUploaded)
{
    QFile file(audioPath);
    // Both the open and the read are checked, so a recording that cannot be read is never sent.
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(audioPath, file.errorString());
    const QByteArray audio = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(audioPath, file.errorString());
    file.close();

    KovaAPI::Request request = m_api.makeRequest("POST", QStringLiteral("/api/asr/transcribe"), 60s, true);
    request.body = uploadBody(audio, mimeType(audioPath), m_settings.customDictionary());
    request.whenSent = std::move(whenUploaded);
    try {
        co_return co_await m_api.sendForText(std::move(request), token);
    } catch (const KovaAPIError& error) {
        // An error body that is not valid UTF-8 arrives empty, so it falls through to
        // upstreamUnavailable.
        if (error.kind() == KovaAPIError::Kind::httpError &&
            (error.status() == 502 || error.status() == 503 || error.status() == 504)) {
            if (error.body().contains(QLatin1String("no_speech_detected")))
                throw QwenASRError(QwenASRError::Kind::emptyRecording);
            throw QwenASRError(QwenASRError::Kind::upstreamUnavailable);
        }
        // Any other service error, including other HTTP statuses, reaches the caller unchanged.
        throw;
    }
}
