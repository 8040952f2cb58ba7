#pragma once

#include <QFileDevice>
#include <QString>
#include <functional>

class QFile;
class QIODevice;

// Creation of the user's own files and folders (preferences, history, learned words,
// conversations) private to the user whatever the umask: folders 0700, files 0600. One that exists
// already and belongs to the user is made private as well; nothing of another user's is changed.
class PrivateFiles {
public:
    PrivateFiles() = delete;

    static constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Makes the folder and any missing parents, each new one with mode 0700; an existing folder of
    // the user's becomes 0700 too. False, with the reason, when it cannot be made or is no folder.
    static bool makeFolder(const QString& path, QString* error = nullptr);
    // Makes an empty file with mode 0600 when there is none, or gives an existing regular file of
    // the user's mode 0600. A file written anew through QSaveFile keeps the mode it finds. A symbolic
    // link is neither followed nor changed (false).
    static bool makeFile(const QString& path, QString* error = nullptr);
    // For a QSaveFile just opened: the file it commits has mode 0600. False when that cannot be set.
    static bool restrict(QFileDevice& file);
    // Writes a new file of the user's alone (0600 from its first byte, in a folder made 0700)
    // through `write`, and once it is whole and on disk puts it in the place of what is at `path`.
    // A symbolic link at the path is replaced, not followed: what it points to is neither written
    // nor given another mode. An existing file that may not be written is left as it is (false,
    // with the reason). When `write` returns false nothing is replaced and `error` is left as it
    // is; false, with the reason, when the file cannot be written or put in place.
    static bool replaceFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                            QString* error = nullptr);
    // Opens `file`'s path for reading when what is there (through a link, too) is a regular file.
    // A named pipe, a device or a socket is never opened as one: reading it could wait for ever or
    // never end. False, with the reason, otherwise.
    static bool openForReading(QFile& file, QString* error = nullptr);
    // The one way the program keeps what it could not read, instead of writing over it. The copy is
    // a new file beside `path`, "<path>.unreadable" (or "<path>.unreadable-N" when that is taken),
    // with mode 0600 from its first byte; the returned path names it. Empty, with the reason, when
    // nothing could be kept.
    //
    // keepAside() writes contents held in memory (a stored value that did not decode) whole to
    // such a file. setAside() moves the file at `path` there, so that nothing is left at `path`
    // for a later write to replace: a regular file of the user's is made private where it is and
    // then takes its new name (nothing is copied, however large it is); a named pipe, a device or
    // a socket, or a link to one, takes the new name as it is, never opened; anything else (a link,
    // another user's file, a file system without hard links) is copied and the original removed.
    // When the file cannot be kept, it stays where it is.
    static QString keepAside(const QString& path, const QByteArray& contents, QString* error = nullptr);
    static QString setAside(const QString& path, QString* error = nullptr);
};
