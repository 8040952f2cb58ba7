#include "platform/PrivateFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr qint64 copyPieceBytes = 1024 * 1024;

bool fail(QString* error, const QString& path, const char* what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2 (%3)")
                     .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(strerror(code)));
    return false;
}

QString asideName(const QString& path, int n)
{
    return n == 0 ? path + QStringLiteral(".unreadable") : path + QStringLiteral(".unreadable-%1").arg(n);
}

// Writes what source holds to a new private file under the first free name for path. A link in
// the way counts as taken and is not followed.
QString copyAside(const QString& path, QIODevice& source, QString* error)
{
    QString aside = asideName(path, 0);
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = asideName(path, n);
    if (!PrivateFiles::makeFolder(QFileInfo(aside).absolutePath(), error))
        return {};
    QSaveFile file(aside);
    const auto failed = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(aside, reason);
        return QString();
    };
    if (!file.open(QIODevice::WriteOnly) || !PrivateFiles::restrict(file))
        return failed(file.errorString());
    // In pieces: a file set aside for its size is never held whole in memory.
    while (!source.atEnd()) {
        const QByteArray piece = source.read(copyPieceBytes);
        if (piece.isEmpty())
            return failed(source.errorString());
        if (file.write(piece) != piece.size())
            return failed(file.errorString());
    }
    if (!file.commit())
        return failed(file.errorString());
    return aside;
}

// True when something is at the path (a link followed) that is neither a regular file nor a folder:
// a named pipe, a device or a socket, which must never be opened as a file.
bool isSpecial(const QByteArray& native)
{
    struct stat info = {};
    return ::stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Gives what is at `native` (the entry itself, a link not followed) the first free name beside it:
// a second name, which never replaces one that exists, then the first one goes (the second taken
// back when it cannot). When no second name can be made, `*linkError` says why and nothing is
// reported yet, so that the caller may take another way.
QString linkAside(const QString& path, const QByteArray& native, int* linkError, QString* error)
{
    *linkError = 0;
    for (int n = 0;; ++n) {
        const QString aside = asideName(path, n);
        const QByteArray asideNative = QFile::encodeName(aside);
        if (::linkat(AT_FDCWD, native.constData(), AT_FDCWD, asideNative.constData(), 0) != 0) {
            if (errno == EEXIST)
                continue;
            *linkError = errno;
            return {};
        }
        if (::unlink(native.constData()) == 0)
            return aside;
        const int code = errno;
        ::unlink(asideNative.constData());
        fail(error, path, "cannot be moved aside", code);
        return {};
    }
}

// Gives what is at `native` (the entry itself, a link not followed) the first free name beside it.
QString moveEntryAside(const QString& path, const QByteArray& native, QString* error)
{
    int linkError = 0;
    const QString aside = linkAside(path, native, &linkError, error);
    if (linkError != 0)
        fail(error, path, "cannot be moved aside", linkError);
    return aside;
}

// A regular file of the user's, not a link, gets mode 0600 where it is.
bool madePrivateInPlace(const QByteArray& native)
{
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == kFileMode || ::chmod(native.constData(), kFileMode) == 0;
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

bool PrivateFiles::replaceFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                               QString* error)
{
    if (!makeFolder(QFileInfo(path).absolutePath(), error))
        return false;
    const QFileInfo existing(path);
    if (!existing.isSymLink() && existing.exists() && !existing.isWritable()) {
        if (error)
            *error = QStringLiteral("%1: the existing file may not be written").arg(path);
        return false;
    }
    const auto failed = [error](const QString& name, const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, reason);
        return false;
    };
    // A new file beside the old one takes its place once whole: rename() replaces what is at the
    // path itself, so a link there goes and what it points to (maybe outside the data folder) is
    // left as it is. QTemporaryFile makes it 0600 from its first byte; it is removed again when
    // it is not used.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return failed(path, file.errorString());
    if (!write(file))
        return false;
    if (file.error() != QFileDevice::NoError || !file.flush())
        return failed(file.fileName(), file.errorString());
    if (::fsync(file.handle()) != 0)
        return failed(file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return failed(path, QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    return true;
}

bool PrivateFiles::openForReading(QFile& file, QString* error)
{
    const QString path = file.fileName();
    // Not blocking: opening a named pipe with no writer would wait for one for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, path, "cannot open the file", errno);
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(error, path, "cannot read the file", code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(error, path, "is no regular file", EINVAL);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int code = errno;
        ::close(fd);
        return fail(error, path, "cannot open the file", code);
    }
    return true;
}

QString PrivateFiles::keepAside(const QString& path, const QByteArray& contents, QString* error)
{
    QBuffer source;
    source.setData(contents);
    source.open(QIODevice::ReadOnly);
    return copyAside(path, source, error);
}

QString PrivateFiles::setAside(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (madePrivateInPlace(native)) {
        // The same file, already private, under its new name; copied below where there are no
        // hard links.
        int linkError = 0;
        const QString aside = linkAside(path, native, &linkError, error);
        if (linkError == 0)
            return aside;
    }
    // A pipe would hold the copy up for ever, a device never end it: the entry itself goes aside.
    if (isSpecial(native))
        return moveEntryAside(path, native, error);
    QFile source(path);
    if (!openForReading(source, error))
        return {};
    const QString aside = copyAside(path, source, error);
    source.close();
    if (aside.isEmpty())
        return {};
    // A link goes, not what it points to.
    if (::unlink(native.constData()) != 0) {
        const int code = errno;
        QFile::remove(aside);
        fail(error, path, "cannot be moved aside", code);
        return {};
    }
    return aside;
}
