/*
 * Stacks a small secondary caption above a caller's content widget, with no margins; label() reads
 * the caption back from the label itself.
 */
#include "dashboard/SettingsCardRow.h"

#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QVBoxLayout>

SettingsCardRow::SettingsCardRow(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), m_label(new PlainTextLabel(label, UiStyle::systemFont(11, QFont::Medium),
                                                  Theme::textSecondary(), this)),
      m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    // Adding content to this widget's layout reparents it to the row, which is how the row comes
    // to own it.
    layout->addWidget(content);
}

QString SettingsCardRow::label() const
{
    return m_label->text();
}
