#pragma once

#include <QWidget>

// A 1 px line across the available width in the border colour, between the rows of a card.
class SettingsCardDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCardDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
