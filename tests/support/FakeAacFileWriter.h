#pragma once

#include "platform/AacFileWriter.h"

// Writes the raw samples it is given to the file, so tests can see what arrived; `openError`
// and `failFinish` make it refuse.
class FakeAacFileWriter : public AacFileWriter {
public:
    bool open(const QString& path, QString* error) override;
    bool write(const QByteArray& pcm) override;
    bool finish(QString* error) override;
    void abort() override;
    bool isOpen() const override { return !path.isEmpty(); }

    QString path;
    QByteArray written;
    QString openError;
    bool failFinish = false;
    int finishCount = 0;
    int abortCount = 0;
};
