#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class Clock;
class UserDefaults;

// The most recent results of the dictation flow, newest first, kept in the user defaults on this
// machine only (not tied to the account, not cleared at logout). No copy is held in memory:
// every read decodes the stored list. Main thread only.
class TranscriptionHistory : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QUuid id;
        QString text;
        QDateTime date;
        bool inserted = false;

        bool operator==(const Entry&) const = default;

        // {"id": upper-case UUID text, "text", "date": seconds since 2001-01-01 00:00:00 UTC,
        // "inserted"}; all four are required when decoding.
        QJsonObject toJson() const;
        static std::optional<Entry> fromJson(const QJsonObject& object);
    };

    static const QString key; // "transcriptionHistory"
    static constexpr int maxEntries = 50;
    // The list lives in the preferences file, which the program refuses to read beyond its size
    // limit: a text is stored up to this many characters (a long dictation is a few thousand) ...
    static constexpr qsizetype maxTextLength = 50'000;
    // ... and the oldest entries give way while the stored list (its JSON) would pass this size.
    static constexpr qsizetype maxStoredBytes = 1024 * 1024;

    // The history the application installed.
    static TranscriptionHistory& shared();

    TranscriptionHistory(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);

    // The stored list, newest first. An entry that does not decode is skipped, also where the
    // damage keeps the list as a whole from decoding (a byte that is no UTF-8, say); the list is
    // empty when nothing is stored or the stored value is no list at all. Reading changes nothing.
    QList<Entry> entries() const;
    // Puts a new entry for text (empty or repeated texts included; cut to maxTextLength) at the
    // front, keeps the newest maxEntries that fit in maxStoredBytes and stores the list. A stored
    // value that did not wholly decode is first kept in a file of its own beside the preferences
    // (see setAsideBasePath() and storedValueSetAside()); when that cannot be written, nothing is
    // stored. Returns the new entry as stored.
    Entry save(const QString& text, bool inserted);

    // Where an unreadable stored value is kept: this path with ".unreadable" (or
    // ".unreadable-N") after it, in the preferences' folder.
    QString setAsideBasePath() const;

Q_SIGNALS:
    // A stored value that did not wholly decode was kept, as it was, in the file at `path`, before
    // the entries that could be read were stored again with the new one.
    void storedValueSetAside(const QString& path);

private:
    struct Stored {
        QList<Entry> entries;
        bool whole = true; // false when something stored did not decode
    };
    Stored read() const;

    UserDefaults& m_defaults;
    Clock& m_clock;
};
