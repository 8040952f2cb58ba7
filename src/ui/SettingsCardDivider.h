#pragma once

#include <QColor>
#include <QWidget>

// A 1 px line across the available width, between the rows of a card in the border colour, or in
// a colour of its own (the menu-bar window's divider draws its line with it).
class SettingsCardDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCardDivider(QWidget* parent = nullptr);
    SettingsCardDivider(const QColor& color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
