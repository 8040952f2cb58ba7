#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>

// How the program puts plain text on lines: each line break ("\n") ends a line, and lines wrap at
// word boundaries, anywhere within a word wider than the line. The labels that wrap a text or cut
// it after a number of lines all go through here, so they break a text alike.
namespace TextLines {

// Lays text out in layout at width, each line after the first extraLineSpacing further down, and
// stops after maxLines lines when maxLines > 0. Positions in the layout are positions in text.
// Returns the height of the lines laid out.
qreal layOut(QTextLayout& layout, const QString& text, const QFont& font, qreal width, int maxLines = 0,
             qreal extraLineSpacing = 0);

// The text on the lines it takes at width, each without the spaces it ends with. With maxLines > 0,
// at most that many: when the text goes on, the last takes the rest of it on one line, shortened
// with "…". (For those who draw the lines themselves, or size themselves to them.)
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines = 0);
// How many lines the text takes at width.
int count(const QString& text, const QFont& font, int width);

// The text as shown on at most maxLines lines of width, as wrapped() puts it, lines joined by
// "\n". The text itself when it fits, or when width <= 0.
QString limitLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace TextLines
