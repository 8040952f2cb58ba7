#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

// The looks the login window's parts share: fonts, label colours and the forms' side padding.
namespace LoginStyle {

// The window's width, and the blank on either side of a form row.
constexpr int viewWidth = 480;
constexpr int formPadding = 32;

// System label colours of a light appearance.
QColor primaryLabel();
QColor secondaryLabel();

// The application font at `pixelSize`.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A plain-text label in that font and colour.
QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour,
                  QWidget* parent);

// The red, centred, wrapping error line of a form.
QLabel* makeErrorLine(QWidget* parent);

// Adds w to layout with the form's side padding; a wider child overflows evenly into it.
void addRow(QVBoxLayout* layout, QWidget* w, int minimumWidth = 0);

} // namespace LoginStyle
