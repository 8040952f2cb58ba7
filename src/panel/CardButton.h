#pragma once

#include <QPushButton>

// A flat button of the floating card: its title on a rounded fill that brightens while pressed,
// 32 px high. It takes no keyboard focus: the panel lends the focus only to the preview's editor.
class CardButton : public QPushButton {
    Q_OBJECT
public:
    CardButton(const QString& objectName, const QString& title, const QFont& font, const QColor& text,
               const QColor& fill, QWidget* parent = nullptr);
};
