#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The program's user defaults: a file in a typed JSON format (bool, string, number and bytes keep
// their type) under $XDG_CONFIG_HOME/Talvori/. Main thread only.
// Changes are saved on the next turn of the event loop, whole and atomically: every file it writes
// (the file, a file set aside) is the user's alone (0600) from its first byte, and a link at the
// path is replaced, never written through. A file that cannot be read (not JSON, larger than
// maxFileBytes, or no regular file at all, such as a named pipe or a device) is set aside and a new
// one started. A save that fails, or that would make the file larger than maxFileBytes, leaves the
// last file as it was, is reported by saveFailed() and is tried again with the next change and at
// the end.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The real file holds a few kilobytes; a file over this is not read at all, nor written.
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    // The file of the running user: $XDG_CONFIG_HOME/Talvori/Talvori.json.
    static QString defaultFilePath();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults() override;

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Typed reads: the fallback when the key is missing or holds another type.
    bool boolValue(const QString& key, bool fallback = false) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QByteArray dataValue(const QString& key) const;
    double doubleValue(const QString& key, double fallback = 0) const;

    // Writes pending changes to the file now.
    void sync();
    QString filePath() const;

    // Where an unreadable file found at start was moved; empty when none was.
    QString setAsidePath() const { return m_setAsidePath; }
    // True when the unreadable file could not be moved (it stays in place until a save).
    bool setAsideFailed() const { return m_setAsideFailed; }

Q_SIGNALS:
    // A save of the preferences failed (a read-only or immutable file or folder, or preferences too
    // large for the file). Emitted at the first failed save, and again at a failure after a save
    // that succeeded; the program's changes stay in memory and the file keeps what it held.
    void saveFailed();

private:
    void load();
    void scheduleSave();
    void save();

    const QString m_filePath;
    QVariantMap m_values;
    QString m_setAsidePath;
    bool m_setAsideFailed = false;
    // Changes not in the file yet, and whether their save is queued.
    bool m_unsaved = false;
    bool m_saveQueued = false;
    // The last save failed (and was told).
    bool m_saveFailed = false;
};
