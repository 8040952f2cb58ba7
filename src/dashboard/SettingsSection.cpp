/*
 * Stacks a caption label over the content widget in a zero-margin vertical layout; title() reads
 * the caption back from the label's source text.
 */
#include "dashboard/SettingsSection.h"

#include "dashboard/SectionLabel.h"

#include <QVBoxLayout>

SettingsSection::SettingsSection(const QString& title, const QString& icon, QWidget* content, QWidget* parent)
    : QWidget(parent), m_label(new SectionLabel(title, this)), m_icon(icon), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_label);
    // Adding content to this layout reparents it to the section.
    layout->addWidget(content);
}

QString SettingsSection::title() const
{
    return m_label->sourceText();
}
