#pragma once

#include <QWidget>

class ParagraphLabel;
class ShortcutChip;

// One shortcut explained: an icon tile, the title with the shortcut's key chip, and a
// description, on a white rounded card as wide as the page.
class HowtoCard : public QWidget {
    Q_OBJECT
public:
    HowtoCard(const QString& icon, const QString& title, const QString& shortcut, const QString& description,
              QWidget* parent = nullptr);

    QString shortcutText() const;
    void setShortcutText(const QString& text);
    QString descriptionText() const;
    void setDescriptionText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShortcutChip* m_chip;
    ParagraphLabel* m_description;
};
