#include "dashboard/SectionLabel.h"

#include "foundation/Theme.h"
#include "ui/PanelStyle.h"

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QFont font = PanelStyle::systemFont(13, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Theme::brandDark());
    setPalette(pal);
    setSourceText(text);
}

void SectionLabel::setSourceText(const QString& text)
{
    m_sourceText = text;
    // QString::toUpper follows Unicode's default case mapping, whatever the locale.
    setText(text.toUpper());
}
