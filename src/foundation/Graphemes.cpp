/*
 * Cuts, counts and truncates text at grapheme boundaries found by QTextBoundaryFinder. Each
 * function walks the boundaries from the start of the string.
 */
#include "foundation/Graphemes.h"

#include <QTextBoundaryFinder>

QStringList Graphemes::split(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes the piece that began at the previous one.
    while (finder.toNextBoundary() != -1) {
        out.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return out;
}

qsizetype Graphemes::count(const QString& text)
{
    qsizetype n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        if (finder.position() > 0)
            ++n;
    return n;
}

QString Graphemes::prefix(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (finder.toNextBoundary() != -1) {
        // For "abc" with n = 2, the second boundary is at position 2, giving "ab".
        if (finder.position() > 0 && ++taken == n)
            return text.left(finder.position());
    }
    // Text with fewer than n characters is returned whole.
    return text;
}
