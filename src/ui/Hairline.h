#pragma once

#include <QColor>
#include <QWidget>

// A 1 px line in one colour: across what holds it (horizontal) or down it (vertical), its colour
// filling it as its background. Between the rows of a card it runs across in the border colour.
class Hairline : public QWidget {
    Q_OBJECT
public:
    Hairline(Qt::Orientation orientation, const QColor& color, QWidget* parent = nullptr);
};
