/*
 * Trims tabs and Unicode space separators from both ends, keeping line breaks and inner
 * whitespace.
 */
#include "foundation/TextTrim.h"

bool TextTrim::isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString TextTrim::spacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    // Stopping at start makes an all-blank string come back empty.
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}
