#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

class Clock;
class UserDefaults;

// The most recent results of the dictation flow, newest first, kept in the user defaults on this
// machine only (not tied to the account, not cleared at logout). No copy is held in memory:
// every read decodes the stored list. Main thread only.
class TranscriptionHistory {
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

    TranscriptionHistory(UserDefaults& defaults, Clock& clock);

    // The stored list, newest first. An entry that does not decode is skipped; the list is empty
    // when nothing is stored or the stored value is no list at all. Reading changes nothing.
    QList<Entry> entries() const;
    // Puts a new entry for text (unchanged, empty or repeated texts included) at the front, keeps
    // the newest maxEntries and stores the list. A stored value that did not wholly decode is
    // first kept in a file of its own beside the preferences (see setAsideBasePath()); when that
    // cannot be written, nothing is stored. Returns the new entry.
    Entry save(const QString& text, bool inserted);

    // Where an unreadable stored value is kept: this path with ".unreadable" (or
    // ".unreadable-N") after it, in the preferences' folder.
    QString setAsideBasePath() const;

private:
    struct Stored {
        QList<Entry> entries;
        bool whole = true; // false when something stored did not decode
    };
    Stored read() const;

    UserDefaults& m_defaults;
    Clock& m_clock;
};
