/*
 * An error for an unreadable local file, whose description shows only the file's last path
 * component and the given reason.
 */
#pragma once

#include "platform/DescribedError.h"

#include <QFileInfo>

// A local file that could not be read.
class FileReadError : public DescribedError {
public:
    FileReadError(QString path, QString reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}
    const QString& path() const { return m_path; }
    QString description() const override
    {
        return QStringLiteral("The file “%1” couldn’t be opened: %2")
            .arg(QFileInfo(m_path).fileName(), m_reason);
    }

private:
    QString m_path;
    QString m_reason;
};
