#pragma once

#include <QWidget>

class SectionLabel;

// A titled section of a page: its caption over its content, 10 px apart, with no background or
// inset of its own. The icon name is kept but not drawn.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of content.
    SettingsSection(const QString& title, const QString& icon, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    QString icon() const { return m_icon; }
    QWidget* content() const { return m_content; }

private:
    SectionLabel* m_label;
    QString m_icon;
    QWidget* m_content;
};
