#pragma once

#include <QFont>
#include <QString>

namespace PanelText {

// The text cut after maxLines lines of width, the last one ending in an ellipsis when cut.
QString limitLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace PanelText
