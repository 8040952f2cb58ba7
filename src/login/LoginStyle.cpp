/*
 * Builds the login forms' shared fonts, colours and labels, and places each widget in a row with
 * the form's side padding.
 */
#include "login/LoginStyle.h"

#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace LoginStyle {

QColor primaryLabel()
{
    return QColor(0, 0, 0, 217);
}

QColor secondaryLabel()
{
    return QColor(0, 0, 0, 128);
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    // Starting from the application font keeps its family; only the size and weight change.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour,
                  QWidget* parent)
{
    return new PlainTextLabel(text, systemFont(pixelSize, weight), colour, parent);
}

QLabel* makeErrorLine(QWidget* parent)
{
    QLabel* label = makeLabel(QString(), 11, QFont::Normal, Theme::statusRed(), parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

void addRow(QVBoxLayout* layout, QWidget* w, int minimumWidth)
{
    const int inner = viewWidth - 2 * formPadding;
    // A child wider than the 416-pixel inner width takes its overflow from both margins, rounded
    // up. For example, a minimumWidth of 420 gives (4 + 1) / 2 = 2, so each margin is 30. A margin
    // never goes below zero.
    const int margin = std::max(0, formPadding - (std::max(0, minimumWidth - inner) + 1) / 2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(w);
    layout->addLayout(row);
}

} // namespace LoginStyle
