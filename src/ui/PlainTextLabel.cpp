/*
 * Labels that always show their text literally: the format is fixed to plain before any text
 * arrives, and the colour goes through the palette.
 */
#include "ui/PlainTextLabel.h"

PlainTextLabel::PlainTextLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Set before the text, so even the first text is never auto-detected as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}

PlainTextLabel::PlainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                               Qt::Alignment alignment)
    : PlainTextLabel(text, parent)
{
    setFont(font);
    setAlignment(alignment);
    setColor(color);
}

void PlainTextLabel::setColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
    // Inside a button a label would otherwise take the button's text colour.
    setForegroundRole(QPalette::WindowText);
}
