/*
 * Shows a section caption upper-cased in a tracked semibold font, while keeping the text as given
 * so that sourceText() returns it unchanged.
 */
#include "dashboard/SectionLabel.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"

namespace {
QFont sectionFont()
{
    QFont font = UiStyle::systemFont(13, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return font;
}
} // namespace

SectionLabel::SectionLabel(const QString& text, QWidget* parent)
    : PlainTextLabel(QString(), sectionFont(), Theme::brandDark(), parent)
{
    // Going through setSourceText sets the stored text and the upper-cased display together.
    setSourceText(text);
}

void SectionLabel::setSourceText(const QString& text)
{
    m_sourceText = text;
    // QString::toUpper follows Unicode's default case mapping, whatever the locale.
    setText(text.toUpper());
}
