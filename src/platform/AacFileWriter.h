#pragma once

#include <QByteArray>
#include <QString>

// Encodes 16 kHz mono signed 16-bit PCM as AAC into an MPEG-4 (.m4a) file.
class AacFileWriter {
public:
    virtual ~AacFileWriter() = default;

    // Creates the file (it must not exist yet; mode 0600) and starts a stream.
    virtual bool open(const QString& path, QString* error) = 0;
    virtual bool write(const QByteArray& pcm) = 0;
    // Encodes what is left and writes the trailer; the file is complete when this returns.
    virtual bool finish(QString* error) = 0;
    // Drops the stream and deletes the file.
    virtual void abort() = 0;
    virtual bool isOpen() const = 0;
};
