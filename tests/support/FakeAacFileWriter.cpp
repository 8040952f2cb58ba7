/*
 * Collects raw samples in memory and writes them unchanged to the path only at finish(); finish()
 * and abort() both clear the path, which makes isOpen() false.
 */
#include "FakeAacFileWriter.h"

#include <QFile>

bool FakeAacFileWriter::open(const QString& filePath, QString* error)
{
    if (!openError.isEmpty()) {
        if (error)
            *error = openError;
        return false;
    }
    QFile file(filePath);
    // A file already at the path counts as failure, as does one that cannot be created.
    if (file.exists() || !file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot create");
        return false;
    }
    path = filePath;
    written.clear();
    return true;
}

bool FakeAacFileWriter::write(const QByteArray& pcm)
{
    written += pcm;
    return true;
}

bool FakeAacFileWriter::finish(QString* error)
{
    ++finishCount;
    // The path is cleared before the failure check, so a failed finish also closes the writer.
    const QString done = std::exchange(path, {});
    if (failFinish) {
        if (error)
            *error = QStringLiteral("disk full");
        return false;
    }
    QFile file(done);
    return file.open(QIODevice::WriteOnly) && file.write(written) == written.size();
}

void FakeAacFileWriter::abort()
{
    ++abortCount;
    if (!path.isEmpty())
        QFile::remove(std::exchange(path, {}));
}
