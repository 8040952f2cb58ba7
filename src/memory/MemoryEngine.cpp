#include "memory/MemoryEngine.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// The ideograph block counted as Chinese; everything in it is a single UTF-16 unit.
bool isChineseUnit(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
}

bool isWhiteSpaceScalar(char32_t u)
{
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000;
}

// A text split into user-perceived characters. The text is already NFC, so two characters are
// equal exactly when their code units are.
class Chars {
public:
    explicit Chars(QString text) : m_text(std::move(text))
    {
        const qsizetype n = m_text.size();
        m_boundary.assign(n + 1, 0);
        bool simple = true;
        for (qsizetype i = 0; i < n && simple; ++i)
            simple = m_text.at(i).unicode() < 0x80 && m_text.at(i) != u'\r';
        if (simple) {
            // ASCII without CR: every unit is a character of its own.
            std::fill(m_boundary.begin(), m_boundary.end(), 1);
            m_bounds.resize(n + 1);
            for (qsizetype i = 0; i <= n; ++i)
                m_bounds[i] = i;
            return;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
        m_bounds.push_back(0);
        m_boundary[0] = 1;
        qsizetype pos;
        while ((pos = finder.toNextBoundary()) > 0) {
            m_bounds.push_back(pos);
            m_boundary[pos] = 1;
        }
        if (m_bounds.back() != n) { // an empty text yields no further boundary
            m_bounds.push_back(n);
            m_boundary[n] = 1;
        }
    }

    const QString& text() const { return m_text; }
    qsizetype size() const { return qsizetype(m_bounds.size()) - 1; }
    // Code-unit offset where character i starts (size() gives the text's end).
    qsizetype offset(qsizetype i) const { return m_bounds[i]; }
    QStringView at(qsizetype i) const
    {
        return QStringView(m_text).mid(m_bounds[i], m_bounds[i + 1] - m_bounds[i]);
    }
    // Characters [from, to) as text.
    QString mid(qsizetype from, qsizetype to) const
    {
        return m_text.mid(m_bounds[from], m_bounds[to] - m_bounds[from]);
    }
    bool isBoundary(qsizetype offset) const { return m_boundary[offset] != 0; }
    qsizetype nextBoundary(qsizetype offset) const
    {
        ++offset;
        while (!m_boundary[offset])
            ++offset;
        return offset;
    }
    // Whether the character ending / starting at a code-unit boundary is a word character
    // (one scalar, an ASCII letter or digit).
    bool wordBefore(qsizetype offset) const
    {
        return offset > 0 && m_boundary[offset - 1] && isAsciiAlnum(m_text.at(offset - 1));
    }
    bool wordAfter(qsizetype offset) const
    {
        return offset < m_text.size() && m_boundary[offset + 1] && isAsciiAlnum(m_text.at(offset));
    }

private:
    QString m_text;
    std::vector<qsizetype> m_bounds;
    std::vector<char> m_boundary;
};

bool isWordChar(QStringView c)
{
    return c.size() == 1 && isAsciiAlnum(c.front());
}

char32_t firstScalar(QStringView c)
{
    if (c.size() > 1 && c.at(0).isHighSurrogate() && c.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c.at(0), c.at(1));
    return c.isEmpty() ? 0 : c.front().unicode();
}

bool isAsciiLetterChar(QStringView c)
{
    return c.size() == 1 && isAsciiLetter(c.front());
}

bool isChineseChar(QStringView c)
{
    return std::any_of(c.begin(), c.end(), isChineseUnit);
}

bool isWhitespaceChar(QStringView c)
{
    return !c.isEmpty() && isWhiteSpaceScalar(firstScalar(c));
}

// The number of characters before the text's closing run: the punctuation ("." "。" "?!" a
// closing quote) and white space at its end.
qsizetype bodySize(const Chars& chars)
{
    qsizetype n = chars.size();
    while (n > 0 && (QChar::isPunct(firstScalar(chars.at(n - 1))) || isWhitespaceChar(chars.at(n - 1))))
        --n;
    return n;
}

// Calls found(offset) for every occurrence of needle in haystack (Knuth-Morris-Pratt: linear in
// both lengths whatever the texts, so a long edit costs no more than its length) until found
// returns true; returns whether it did.
template <typename Found> bool findOccurrences(QStringView haystack, QStringView needle, Found found)
{
    const qsizetype m = needle.size();
    if (m == 0 || m > haystack.size())
        return false;
    std::vector<qsizetype> border(m, 0);
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k])
            ++k;
        border[i] = k;
    }
    for (qsizetype i = 0, k = 0; i < haystack.size(); ++i) {
        while (k > 0 && haystack[i] != needle[k])
            k = border[k - 1];
        if (haystack[i] == needle[k])
            ++k;
        if (k == m) {
            if (found(i + 1 - m))
                return true;
            k = border[k - 1];
        }
    }
    return false;
}

// Spaces and tabs (every space separator and U+0009) off both ends; line breaks stay.
QString trimmed(const QString& text)
{
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// Replaces the occurrences of pattern that start and end on character boundaries, scanning from
// the start without overlaps. With wordBoundary, an occurrence touching a letter or digit on
// either side is refused, and the scan goes on one character later.
QString replaceOccurrences(const QString& text, const QString& pattern, const QString& replacement,
                           bool wordBoundary)
{
    if (pattern.isEmpty())
        return text;
    qsizetype index = text.indexOf(pattern);
    if (index < 0)
        return text;
    const Chars chars(text);
    QString result;
    qsizetype copied = 0;
    while (index >= 0) {
        const qsizetype end = index + pattern.size();
        qsizetype next;
        if (!chars.isBoundary(index)) {
            next = index + 1;
        } else if (chars.isBoundary(end) &&
                   (!wordBoundary || (!chars.wordBefore(index) && !chars.wordAfter(end)))) {
            result += QStringView(text).mid(copied, index - copied);
            result += replacement;
            copied = end;
            next = end;
        } else {
            next = chars.nextBoundary(index);
        }
        index = next < text.size() ? text.indexOf(pattern, next) : -1;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

const QSet<QString>& forbiddenChinesePairs()
{
    static const QSet<QString> pairs{
        QStringLiteral("的|地"), QStringLiteral("地|的"), QStringLiteral("的|得"), QStringLiteral("得|的"),
        QStringLiteral("地|得"), QStringLiteral("得|地"), QStringLiteral("在|再"), QStringLiteral("再|在"),
    };
    return pairs;
}

// Only text added or removed at the ends of the inserted text (typing on after a dictation,
// deleting a trailing word), also just before its closing punctuation ("at noon." -> "at noon
// tomorrow."): not a correction of a term. The closing runs are set aside and one text's body
// must stand whole inside the other's. A joint must be a word boundary: text glued to a word
// ("GPT" -> "ChatGPT") may still be a correction.
bool isEdgeOnlyChange(const Chars& before, const Chars& after)
{
    const qsizetype bodyBefore = bodySize(before);
    const qsizetype bodyAfter = bodySize(after);
    const bool beforeShorter = before.offset(bodyBefore) < after.offset(bodyAfter);
    const Chars& longer = beforeShorter ? after : before;
    const Chars& shorter = beforeShorter ? before : after;
    const qsizetype n = beforeShorter ? bodyBefore : bodyAfter;
    const qsizetype longerEnd = longer.offset(beforeShorter ? bodyAfter : bodyBefore);
    const qsizetype shorterEnd = shorter.offset(n);
    if (n == 0 || shorterEnd == longerEnd)
        return false;
    const bool firstIsWord = isWordChar(shorter.at(0));
    const bool lastIsWord = isWordChar(shorter.at(n - 1));
    return findOccurrences(QStringView(longer.text()).left(longerEnd),
                           QStringView(shorter.text()).left(shorterEnd), [&](qsizetype offset) {
                               const qsizetype end = offset + shorterEnd;
                               if (!longer.isBoundary(offset) || !longer.isBoundary(end))
                                   return false;
                               const bool leftOk = offset == 0 || !longer.wordBefore(offset) || !firstIsWord;
                               const bool rightOk = end == longerEnd || !longer.wordAfter(end) || !lastIsWord;
                               return leftOk && rightOk;
                           });
}

int levenshteinChars(const Chars& a, const Chars& b)
{
    qsizetype na = a.size();
    qsizetype nb = b.size();
    qsizetype from = 0;
    // A common prefix and suffix do not change the distance; long texts with a small edit are cheap.
    while (from < na && from < nb && a.at(from) == b.at(from))
        ++from;
    while (na > from && nb > from && a.at(na - 1) == b.at(nb - 1)) {
        --na;
        --nb;
    }
    QHash<QStringView, int> ids;
    auto codes = [&ids](const Chars& chars, qsizetype from, qsizetype to) {
        std::vector<int> out;
        out.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            auto it = ids.constFind(chars.at(i));
            if (it == ids.cend())
                it = ids.insert(chars.at(i), int(ids.size()));
            out.push_back(it.value());
        }
        return out;
    };
    const auto x = codes(a, from, na);
    const auto y = codes(b, from, nb);
    if (x.empty())
        return int(y.size());
    if (y.empty())
        return int(x.size());
    std::vector<int> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        row[j] = int(j);
    for (size_t i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (size_t j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

bool looksLikeProperNounChangeChars(const Chars& a, const Chars& b)
{
    if (a.size() < 2 || b.size() < 2)
        return false;
    if (a.text().toLower() == b.text().toLower())
        return false;
    auto count = [](const Chars& chars, auto predicate) {
        int n = 0;
        for (qsizetype i = 0; i < chars.size(); ++i)
            n += predicate(chars.at(i)) ? 1 : 0;
        return n;
    };
    const int hA = count(a, isChineseChar);
    const int hB = count(b, isChineseChar);
    const int lA = count(a, isAsciiLetterChar);
    const int lB = count(b, isAsciiLetterChar);
    if (hA >= 2 && hB >= 2 && lA == 0 && lB == 0) {
        if (std::abs(a.size() - b.size()) > 2)
            return false;
        const qsizetype shorter = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < shorter; ++i) {
            if (a.at(i) != b.at(i) &&
                forbiddenChinesePairs().contains(a.at(i).toString() + u'|' + b.at(i).toString()))
                return false;
        }
        return true;
    }
    if (hA == 0 && hB == 0)
        return lA >= 2 && lB >= 2;
    if (hA == 0)
        return lA >= 2;
    if (hB == 0)
        return lB >= 2;
    return (lA == 0) != (lB == 0);
}

} // namespace

QString MemoryEngine::rawValue(ObserveEvent event)
{
    switch (event) {
    case ObserveEvent::noChange:
        return QStringLiteral("noChange");
    case ObserveEvent::noLearn:
        return QStringLiteral("noLearn");
    case ObserveEvent::pending:
        return QStringLiteral("pending");
    case ObserveEvent::learned:
        return QStringLiteral("learned");
    case ObserveEvent::reverted:
        return QStringLiteral("reverted");
    }
    return {};
}

std::optional<MemoryEngine::ObserveEvent> MemoryEngine::fromRawValue(const QString& raw)
{
    for (auto event : {ObserveEvent::noChange, ObserveEvent::noLearn, ObserveEvent::pending,
                       ObserveEvent::learned, ObserveEvent::reverted}) {
        if (rawValue(event) == raw)
            return event;
    }
    return std::nullopt;
}

MemoryEngine::MemoryEngine(int learnThreshold, std::function<QDateTime()> now)
    : m_learnThreshold(std::max(1, learnThreshold)), m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
}

const std::vector<MemoryEngine::Compiled>& MemoryEngine::compiled() const
{
    if (!m_compiledValid) {
        m_compiled.clear();
        m_compiled.reserve(m_learned.size());
        for (auto it = m_learned.cbegin(); it != m_learned.cend(); ++it) {
            const QString& pattern = it.key();
            bool anywhere = !pattern.isEmpty();
            if (anywhere) {
                const Chars chars(pattern);
                for (qsizetype i = 0; i < chars.size() && anywhere; ++i)
                    anywhere = isChineseChar(chars.at(i)) || isWhitespaceChar(chars.at(i));
            }
            m_compiled.push_back({pattern, nfc(it.value().replacement), anywhere});
        }
        m_compiledValid = true;
    }
    return m_compiled;
}

QString MemoryEngine::apply(const QString& text) const
{
    if (m_learned.isEmpty())
        return text;
    QString work = nfc(text);
    bool changed = false;
    for (const Compiled& rule : compiled()) {
        // Most rules match nowhere; a plain search rules them out before any character split.
        if (rule.pattern.isEmpty() || !work.contains(rule.pattern))
            continue;
        QString next = replaceOccurrences(work, rule.pattern, rule.replacement, !rule.anywhere);
        if (next != work) {
            work = std::move(next);
            changed = true;
        }
    }
    // Untouched text keeps the caller's own spelling (normalisation is not a rewrite).
    return collapseSpaces(changed ? work : text);
}

QString MemoryEngine::replaceWithWordBoundary(const QString& text, const QString& pattern,
                                              const QString& replacement)
{
    return replaceOccurrences(nfc(text), nfc(pattern), nfc(replacement), true);
}

QString MemoryEngine::collapseSpaces(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        if (c == u' ') {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.isEmpty())
            out += u' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

bool MemoryEngine::looksLikeProperNounChange(const QString& a, const QString& b)
{
    return looksLikeProperNounChangeChars(Chars(nfc(a)), Chars(nfc(b)));
}

int MemoryEngine::levenshtein(const QString& a, const QString& b)
{
    return levenshteinChars(Chars(nfc(a)), Chars(nfc(b)));
}

MemoryEngine::Verdict MemoryEngine::classify(const QString& before, const QString& after)
{
    Verdict verdict;
    if (before == after) {
        verdict.kind = Verdict::noChange;
        return verdict;
    }
    if (before.isEmpty() || after.isEmpty())
        return verdict;
    const Chars A(before);
    const Chars B(after);

    // The differing middle: common prefix, then a common suffix that never overlaps it.
    const qsizetype NA = A.size();
    const qsizetype NB = B.size();
    qsizetype pre = 0;
    while (pre < NA && pre < NB && A.at(pre) == B.at(pre))
        ++pre;
    qsizetype suffix = 0;
    const qsizetype maxSuffix = std::min(NA - pre, NB - pre);
    while (suffix < maxSuffix && A.at(NA - 1 - suffix) == B.at(NB - 1 - suffix))
        ++suffix;
    const qsizetype lengthA = NA - suffix - pre;
    const qsizetype lengthB = NB - suffix - pre;
    // A change this long is no term correction. Giving up here also bounds the edit distance
    // below, the only work that grows faster than the texts.
    if (lengthA > maxLearnChars || lengthB > maxLearnChars)
        return verdict;
    const QString rawA = A.mid(pre, NA - suffix);
    const QString rawB = B.mid(pre, NB - suffix);
    const QString tA = trimmed(rawA);
    const QString tB = trimmed(rawB);
    const Chars joined(tA + tB);
    bool joinedHasLetter = false;
    bool joinedHasChinese = false;
    for (qsizetype i = 0; i < joined.size(); ++i) {
        joinedHasLetter = joinedHasLetter || isAsciiLetterChar(joined.at(i));
        joinedHasChinese = joinedHasChinese || isChineseChar(joined.at(i));
    }
    // spanA and spanB: the characters the rule would take from each text.
    auto candidate = [&](const QString& a, const QString& b, qsizetype spanA, qsizetype spanB, bool atEdge) {
        if (spanA > maxLearnChars || spanB > maxLearnChars)
            return verdict;
        verdict.kind = Verdict::candidate;
        verdict.rawA = tA;
        verdict.rawB = tB;
        verdict.a = a;
        verdict.b = b;
        verdict.edgeOnly = atEdge || isEdgeOnlyChange(A, B);
        return verdict;
    };

    if (joinedHasLetter) {
        // Widen a change inside a word to the whole word.
        qsizetype start = pre;
        while (start > 0 && isWordChar(A.at(start - 1)))
            --start;
        qsizetype endA = pre + lengthA;
        qsizetype endB = pre + lengthB;
        while (endA < NA && endB < NB && isWordChar(A.at(endA)) && A.at(endA) == B.at(endB)) {
            ++endA;
            ++endB;
        }
        const QString a = trimmed(A.mid(start, endA));
        const QString b = trimmed(B.mid(start, endB));
        if (looksLikeProperNounChangeChars(Chars(a), Chars(b))) {
            // A rewrite of most of the text is not a term correction.
            const double distance = levenshteinChars(A, B);
            if (distance / double(std::max(NA, NB)) >= 0.8)
                return verdict;
            return candidate(a, b, endA - start, endB - start, false);
        }
    }
    if (looksLikeProperNounChangeChars(Chars(tA), Chars(tB)))
        return candidate(tA, tB, lengthA, lengthB, false);
    if (!joinedHasChinese)
        return verdict;

    // Chinese: widen a short change by one neighbouring Chinese character.
    qsizetype start = pre;
    if (pre >= 1 && isChineseChar(A.at(pre - 1)) && A.at(pre - 1) == B.at(pre - 1))
        start = pre - 1;
    qsizetype endA = pre + lengthA;
    qsizetype endB = pre + lengthB;
    if (std::min(endA - start, endB - start) < 2 && endA < NA && endB < NB && isChineseChar(A.at(endA)) &&
        A.at(endA) == B.at(endB)) {
        ++endA;
        ++endB;
    }
    const QString a = trimmed(A.mid(start, endA));
    const QString b = trimmed(B.mid(start, endB));
    // Chinese has no spaces to show where added words end: text only added or only removed next
    // to the first character, or next to the last one before the closing punctuation ("明天见。"
    // -> "明天下午见。"), is typing on at the edge as well.
    const bool addedOrRemoved = tA.isEmpty() || tB.isEmpty();
    const bool atEdge = addedOrRemoved && (start == 0 || (endA >= bodySize(A) && endB >= bodySize(B)));
    if (looksLikeProperNounChangeChars(Chars(a), Chars(b)))
        return candidate(a, b, endA - start, endB - start, atEdge);
    return verdict;
}

MemoryEngine::ObserveEvent MemoryEngine::observe(const QString& our, const QString& userFinal)
{
    const QString before = nfc(our);
    const QString after = nfc(userFinal);
    if (before == after)
        return ObserveEvent::noChange;
    const Verdict verdict = classify(before, after);
    if (verdict.kind == Verdict::noChange)
        return ObserveEvent::noChange;
    if (verdict.kind == Verdict::noLearn)
        return ObserveEvent::noLearn;

    const PendingKey key{verdict.rawA, verdict.rawB};
    // The user turned a rule's replacement back into its pattern: forget the rule. This comes
    // before the edge test, so deleting the added word of a rule like "GPT" -> "Chat GPT" undoes
    // it even where that word stood at the start or the end of the text.
    if (const auto it = m_learnedByReplacement.constFind(verdict.a);
        it != m_learnedByReplacement.cend() && it.value() == verdict.b) {
        if (const auto rule = m_learned.constFind(verdict.b); rule != m_learned.cend()) {
            m_learnedByReplacement.remove(nfc(rule.value().replacement));
            m_learned.erase(rule);
            m_compiledValid = false;
        }
        m_pending.remove(key);
        return ObserveEvent::reverted;
    }
    if (verdict.edgeOnly)
        return ObserveEvent::noLearn;

    Pending entry = m_pending.value(key);
    entry.count += 1;
    const std::pair<QString, QString> expansion{verdict.a, verdict.b};
    if (std::find(entry.expansions.begin(), entry.expansions.end(), expansion) == entry.expansions.end())
        entry.expansions.push_back(expansion);
    if (entry.count >= m_learnThreshold) {
        m_pending.remove(key);
        for (const auto& [pattern, replacement] : entry.expansions)
            putRule(MemoryRule::newLocal(pattern, replacement, 0, m_now()));
        return ObserveEvent::learned;
    }
    m_pending.insert(key, std::move(entry));
    return ObserveEvent::pending;
}

void MemoryEngine::putRule(const MemoryRule& rule)
{
    const QString key = nfc(rule.pattern);
    if (const auto old = m_learned.constFind(key); old != m_learned.cend())
        m_learnedByReplacement.remove(nfc(old.value().replacement));
    m_learned.insert(key, rule);
    m_learnedByReplacement.insert(nfc(rule.replacement), key);
    m_compiledValid = false;
}

bool MemoryEngine::removeRule(const QString& pattern)
{
    const auto it = m_learned.constFind(nfc(pattern));
    if (it == m_learned.cend())
        return false;
    m_learnedByReplacement.remove(nfc(it.value().replacement));
    m_learned.erase(it);
    m_compiledValid = false;
    return true;
}

void MemoryEngine::loadRules(const QList<MemoryRule>& rules)
{
    m_learned.clear();
    m_learnedByReplacement.clear();
    for (const MemoryRule& rule : rules) {
        if (rule.isActive())
            putRule(rule);
    }
    m_pending.clear();
    m_compiledValid = false;
}

QList<MemoryRule> MemoryEngine::allRules() const
{
    return m_learned.values();
}

std::optional<MemoryRule> MemoryEngine::rule(const QString& pattern) const
{
    const auto it = m_learned.constFind(nfc(pattern));
    if (it == m_learned.cend())
        return std::nullopt;
    return it.value();
}

bool MemoryEngine::forgetRule(const QString& pattern)
{
    return removeRule(pattern);
}

void MemoryEngine::reset()
{
    m_learned.clear();
    m_learnedByReplacement.clear();
    m_pending.clear();
    m_compiledValid = false;
}

MemoryEngine::Snapshot MemoryEngine::snapshot() const
{
    Snapshot snapshot;
    snapshot.version = 1;
    snapshot.rules = m_learned.values();
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        PendingSnapshotEntry entry{it.key().first, it.key().second, it.value().count, {}};
        for (const auto& [pattern, replacement] : it.value().expansions)
            entry.expansions.append(QStringList{pattern, replacement});
        snapshot.pending.append(entry);
    }
    return snapshot;
}

void MemoryEngine::restore(const Snapshot& snapshot)
{
    loadRules(snapshot.rules);
    for (const PendingSnapshotEntry& stored : snapshot.pending) {
        Pending entry;
        entry.count = stored.count;
        for (const QStringList& expansion : stored.expansions) {
            if (expansion.size() == 2)
                entry.expansions.emplace_back(nfc(expansion.at(0)), nfc(expansion.at(1)));
        }
        m_pending.insert({nfc(stored.rawA), nfc(stored.rawB)}, std::move(entry));
    }
}
