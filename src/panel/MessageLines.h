#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// How the floating panel puts a message on lines of its own making (TextLines breaks them: at
// each line break of the text, at word boundaries, anywhere within a word wider than the line,
// such as a file's path), so that the pill and the card can size themselves to the lines and a
// screen reader still gets the text whole.
namespace MessageLines {

// The text on the lines it takes at width, each without the spaces it ends with. With maxLines
// > 0, at most that many: the last then takes the rest of the text, shortened with "…".
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines = 0);
// How many lines the text takes at width.
int count(const QString& text, const QFont& font, int width);

} // namespace MessageLines
