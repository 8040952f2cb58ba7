#pragma once

#include <QString>
#include <QStringList>

// The chat counts user-perceived characters (extended grapheme clusters), not code units: titles,
// the history budget, the quote's length and the reply's code fences all go by them.
namespace Graphemes {
// The text cut into its user-perceived characters, in order.
QStringList split(const QString& text);
qsizetype count(const QString& text);
// The first n user-perceived characters of text (all of it when it has no more).
QString prefix(const QString& text, qsizetype n);
} // namespace Graphemes
