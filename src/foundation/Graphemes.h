#pragma once

#include <QString>
#include <QStringList>

// User-perceived characters (extended grapheme clusters), not code units: what the program counts
// and cuts wherever a person would count characters (a masked phone, the chat's titles and budget,
// the text sent for enhancement).
namespace Graphemes {
// The text cut into its user-perceived characters, in order.
QStringList split(const QString& text);
qsizetype count(const QString& text);
// The first n user-perceived characters of text (all of it when it has no more).
QString prefix(const QString& text, qsizetype n);
} // namespace Graphemes
