#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool fail(QString* error, const QString& path, const char* what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2 (%3)")
                     .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(strerror(code)));
    return false;
}

} // namespace

bool PrivateFiles::makeFolder(const QString& path, QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat info = {};
        if (::stat(native.constData(), &info) == 0)
            continue;
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
            return fail(error, prefix, "cannot create the folder", errno);
    }
    const QByteArray native = QFile::encodeName(absolute);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        return fail(error, absolute, "cannot read the folder", errno);
    if (!S_ISDIR(info.st_mode))
        return fail(error, absolute, "is no folder", ENOTDIR);
    // Made by an earlier version under a looser umask: close it now.
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kFolderMode &&
        ::chmod(native.constData(), kFolderMode) != 0)
        return fail(error, absolute, "cannot make the folder private", errno);
    return true;
}

bool PrivateFiles::makeFile(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return fail(error, path, "cannot create the file", errno);
    fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, path, "cannot open the file", errno);
    struct stat info = {};
    bool ok = ::fstat(fd, &info) == 0;
    int code = errno;
    if (ok && !S_ISREG(info.st_mode)) {
        ok = false;
        code = EINVAL;
    } else if (ok && info.st_uid == ::geteuid() && (info.st_mode & 07777) != kFileMode) {
        ok = ::fchmod(fd, kFileMode) == 0;
        code = errno;
    }
    ::close(fd);
    return ok || fail(error, path, "cannot make the file private", code);
}

bool PrivateFiles::restrict(QFileDevice& file)
{
    return file.setPermissions(fileMode);
}

QString PrivateFiles::keepAside(const QString& path, const QByteArray& contents, QString* error)
{
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    if (!makeFolder(QFileInfo(aside).absolutePath(), error))
        return {};
    QSaveFile file(aside);
    const auto failed = [&] {
        if (error)
            *error = QStringLiteral("%1: %2").arg(aside, file.errorString());
        return QString();
    };
    if (!file.open(QIODevice::WriteOnly) || !restrict(file))
        return failed();
    if (file.write(contents) != contents.size() || !file.commit())
        return failed();
    return aside;
}
