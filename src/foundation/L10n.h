#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Every English UI text passes through loc(): it returns the text in Chinese or Japanese when the
// user's first preferred UI language is one of those and the text is in the tables, and the text
// unchanged otherwise. Callable from any thread.
QString loc(const QString& key);

namespace L10n {
// "zh", "ja" or "en", evaluated anew on every call from the user's preferred UI languages.
QString lang();
// The choice lang() makes for a list of preferred languages, first one first.
QString langFor(const QStringList& preferredLanguages);
const QHash<QString, QString>& zh();
const QHash<QString, QString>& ja();
} // namespace L10n
