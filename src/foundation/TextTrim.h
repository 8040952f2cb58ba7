#pragma once

#include <QChar>
#include <QString>

// Spaces and tabs: a tab or any Unicode space separator (the ideographic space, the no-break
// space, …). Line breaks are not among them, so a trimmed text keeps its line breaks.
namespace TextTrim {
bool isSpaceOrTab(QChar c);
// The text without the spaces and tabs at either end.
QString spacesAndTabs(const QString& text);
} // namespace TextTrim
