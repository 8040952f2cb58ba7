#pragma once

#include "platform/CancellationToken.h"
#include "service/QwenASRError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

class KovaAPI;
class Settings;

// Speech recognition: uploads a finished recording with the custom word list as a hint and
// returns the recognised text as the service sent it.
class QwenASRService {
public:
    QwenASRService(Settings& settings, KovaAPI& api) : m_settings(settings), m_api(api) {}

    // Throws FileReadError when the file cannot be read (nothing is sent), QwenASRError for a
    // recogniser that heard nothing or is unavailable (502/503/504), and the request frame's
    // errors otherwise. whenUploaded is called once the whole upload has been handed to the
    // connection (not at all when it is not).
    QCoro::Task<QString> transcribe(QString audioPath, CancellationToken token = CancellationToken::none(),
                                    std::function<void()> whenUploaded = {});

    // "audio/mp4" for m4a and so on; "audio/wav" for anything unknown.
    static QString mimeType(const QString& path);
    // The upload's JSON: the recording in base64, its type and the word list when there is one.
    static QByteArray uploadBody(const QByteArray& audio, const QString& mimeType, const QStringList& words);

private:
    Settings& m_settings;
    KovaAPI& m_api;
};
