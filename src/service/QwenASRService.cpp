#include "service/QwenASRService.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "service/FileReadError.h"
#include "service/KovaAPI.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

using namespace std::chrono_literals;

QString QwenASRError::description() const
{
    switch (m_kind) {
    case Kind::httpError:
        return QStringLiteral("Server error: HTTP %1").arg(m_status);
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    case Kind::noContent:
        return QStringLiteral("No transcription result");
    case Kind::emptyRecording:
        return loc(QStringLiteral("No speech detected"));
    case Kind::upstreamUnavailable:
        return loc(QStringLiteral("AI service flaked, retry"));
    }
    return {};
}

QString QwenASRService::mimeType(const QString& path)
{
    const auto suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m4a"))
        return QStringLiteral("audio/mp4");
    if (suffix == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (suffix == QLatin1String("aac"))
        return QStringLiteral("audio/aac");
    return QStringLiteral("audio/wav");
}

QCoro::Task<QString> QwenASRService::transcribe(QString audioPath, CancellationToken token)
{
    QFile file(audioPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(audioPath, file.errorString());
    const QByteArray audio = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(audioPath, file.errorString());
    file.close();

    QJsonObject body{{QStringLiteral("audio"), QString::fromLatin1(audio.toBase64())},
                     {QStringLiteral("mimeType"), mimeType(audioPath)}};
    const auto words = m_settings.customDictionary();
    if (!words.isEmpty())
        body.insert(QStringLiteral("customDictionary"), QJsonArray::fromStringList(words));
    try {
        co_return co_await m_api.postForText(QStringLiteral("/api/asr/transcribe"), body, 60s, token);
    } catch (const KovaAPIError& error) {
        if (error.kind() == KovaAPIError::Kind::httpError &&
            (error.status() == 502 || error.status() == 503 || error.status() == 504)) {
            if (error.body().contains(QLatin1String("no_speech_detected")))
                throw QwenASRError(QwenASRError::Kind::emptyRecording);
            throw QwenASRError(QwenASRError::Kind::upstreamUnavailable);
        }
        throw;
    }
}
