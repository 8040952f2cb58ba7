/*
 * Each rule rewrites the output of the one before it. A pattern made only of CJK ideographs or
 * whitespace matches anywhere; any other pattern needs non-word neighbours. Runs of spaces are
 * collapsed once, at the end.
 */
#pragma once

// A literal, unoptimised rendering of rule application: every text split into user-perceived
// characters and every rule scanned character by character, one rule after another. Tests and
// benchmarks hold MemoryEngine::apply to the same results.

#include "memory/MemoryRule.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace ReferenceApply {

inline QStringList characters(const QString& text)
{
    // NFC first, so composed and decomposed spellings compare equal cluster by cluster.
    const QString s = text.normalized(QString::NormalizationForm_C);
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype last = 0;
    qsizetype pos;
    // The finder returns −1 at the end, so an empty text yields an empty list.
    while ((pos = finder.toNextBoundary()) > 0) {
        out.append(s.mid(last, pos - last));
        last = pos;
    }
    return out;
}

inline bool isChinese(const QString& c)
{
    // The test is per UTF-16 unit: characters outside the BMP never count.
    for (QChar u : c)
        if (u.unicode() >= 0x4E00 && u.unicode() <= 0x9FFF)
            return true;
    return false;
}

inline bool isWhitespace(const QString& c)
{
    // Only the first code point of the cluster decides. An empty string gives 0, which is not
    // whitespace.
    const char32_t u = c.toUcs4().value(0);
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000;
}

inline bool isWord(const QString& c)
{
    // Only single-unit ASCII letters and digits are word characters, so "é" next to a match does
    // not block it.
    return c.size() == 1 && c.at(0).unicode() < 0x80 && c.at(0).isLetterOrNumber();
}

inline QString replaceScan(const QString& text, const QString& pattern, const QString& replacement,
                           bool wordBoundary)
{
    const QStringList T = characters(text);
    const QStringList P = characters(pattern);
    const QString R = replacement.normalized(QString::NormalizationForm_C);
    // An empty pattern matches nothing. The text is still normalized, like every other path
    // through here.
    if (P.isEmpty())
        return text.normalized(QString::NormalizationForm_C);
    const qsizetype n = T.size();
    const qsizetype m = P.size();
    QString result;
    qsizetype i = 0;
    while (i < n) {
        bool match = i + m <= n;
        for (qsizetype k = 0; match && k < m; ++k)
            match = T.at(i + k) == P.at(k);
        if (match && wordBoundary) {
            // Pattern "cat" fails in "cats" because 's' is a word character, but matches in "cat."
            // and at either end of the text.
            match = (i == 0 || !isWord(T.at(i - 1))) && (i + m == n || !isWord(T.at(i + m)));
        }
        if (match) {
            result += R;
            // The scan skips past each match, so matches never overlap and replacements are never
            // rescanned: "aa" in "aaa" gives R followed by "a".
            i += m;
        } else {
            result += T.at(i);
            i += 1;
        }
    }
    return result;
}

inline QString collapse(const QString& text)
{
    QString s = text;
    // Only U+0020 collapses; tabs and other whitespace stay.
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    while (s.startsWith(u' '))
        s.remove(0, 1);
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

// The rules in the order given.
inline QString apply(const QList<MemoryRule>& rules, const QString& text)
{
    // With no rules the text comes back neither normalized nor collapsed.
    if (rules.isEmpty())
        return text;
    QString work = text;
    for (const MemoryRule& rule : rules) {
        const QStringList chars = characters(rule.pattern);
        bool anywhere = !chars.isEmpty();
        for (const QString& c : chars)
            anywhere = anywhere && (isChinese(c) || isWhitespace(c));
        work = replaceScan(work, rule.pattern, rule.replacement, !anywhere);
    }
    // A single collapse after all the rules tidies the doubled spaces that removals leave behind.
    return collapse(work);
}

} // namespace ReferenceApply
