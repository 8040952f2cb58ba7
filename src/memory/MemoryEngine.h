#pragma once

#include "memory/MemoryRule.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One user's learned rules in memory: rewrites transcriptions with them and learns new ones from
// the user's corrections. No I/O and no lock: MemoryStore makes every call under its lock.
//
// A character here is a user-perceived character (an extended grapheme cluster); texts are
// compared after canonical (NFC) normalisation, so equivalent spellings match.
class MemoryEngine {
public:
    enum class ObserveEvent { noChange, noLearn, pending, learned, reverted };
    static QString rawValue(ObserveEvent event);
    static std::optional<ObserveEvent> fromRawValue(const QString& raw);

    struct PendingSnapshotEntry {
        QString rawA;
        QString rawB;
        qint64 count = 0;
        QList<QStringList> expansions; // each [pattern, replacement]
        bool operator==(const PendingSnapshotEntry&) const = default;
    };

    struct Snapshot {
        qint64 version = 1;
        QList<MemoryRule> rules;
        QList<PendingSnapshotEntry> pending;
        std::optional<QDateTime> lastSyncAt;
        bool operator==(const Snapshot&) const = default;
    };

    // now stamps new rules; the system's UTC time when empty.
    explicit MemoryEngine(int learnThreshold, std::function<QDateTime()> now = {});

    // Past this many characters on either side, a change is not learned (and not measured).
    static constexpr qsizetype maxLearnChars = 200;

    int learnThreshold() const { return m_learnThreshold; }
    // Keyed by the normalised pattern.
    const QHash<QString, MemoryRule>& learned() const { return m_learned; }
    // Normalised replacement -> normalised pattern, for every rule in force.
    const QHash<QString, QString>& learnedByReplacement() const { return m_learnedByReplacement; }

    // The text rewritten with every rule, each rule seeing the output of the ones before it;
    // then runs of spaces are collapsed. Without rules the text comes back untouched.
    QString apply(const QString& text) const;

    // Learns from one finished edit of an inserted text. Text only added or removed at the ends
    // (before or after the closing punctuation) is typing on, not a correction; a change of more
    // than maxLearnChars characters is a rewrite. Both give noLearn, unless the edit undoes a rule.
    ObserveEvent observe(const QString& our, const QString& userFinal);

    void loadRules(const QList<MemoryRule>& rules);
    QList<MemoryRule> allRules() const;
    std::optional<MemoryRule> rule(const QString& pattern) const;
    bool forgetRule(const QString& pattern);
    void reset();
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);

    // Used by the store's synchronisation support. putRule writes a rule under its pattern (the
    // old rule of that pattern and its reverse entry go first); removeRule drops it.
    void putRule(const MemoryRule& rule);
    bool removeRule(const QString& pattern);

    // Exposed for tests and the benchmarks.
    static QString replaceWithWordBoundary(const QString& text, const QString& pattern,
                                           const QString& replacement);
    static QString collapseSpaces(const QString& text);
    static bool looksLikeProperNounChange(const QString& a, const QString& b);
    static int levenshtein(const QString& a, const QString& b);

private:
    struct Verdict {
        enum Kind { noChange, noLearn, candidate } kind = noLearn;
        QString rawA, rawB, a, b;
        // Text only added or removed at the ends: an undo of a rule, never a new one.
        bool edgeOnly = false;
    };
    struct Pending {
        qint64 count = 0;
        std::vector<std::pair<QString, QString>> expansions;
    };
    using PendingKey = std::pair<QString, QString>;

    static Verdict classify(const QString& before, const QString& after);

    struct Compiled {
        QString pattern;
        QString replacement;
        bool anywhere; // Chinese/whitespace pattern: replaced wherever it occurs
    };
    const std::vector<Compiled>& compiled() const;

    int m_learnThreshold;
    std::function<QDateTime()> m_now;
    QHash<QString, MemoryRule> m_learned;
    QHash<QString, QString> m_learnedByReplacement;
    QHash<PendingKey, Pending> m_pending;
    // Normalised rules ready for apply(); rebuilt after any change of m_learned.
    mutable std::vector<Compiled> m_compiled;
    mutable bool m_compiledValid = false;
};
