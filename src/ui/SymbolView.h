#pragma once

#include <QColor>
#include <QWidget>

// One symbol image (SymbolImage) drawn at a font size in one colour, optionally rotated about its
// centre. The widget is a square of the symbol's size plus a little room for the rotation.
class SymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal rotation READ rotation WRITE setRotation)
public:
    SymbolView(const QString& symbol, int pointSize, const QColor& color, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // Degrees, clockwise.
    qreal rotation() const { return m_rotation; }
    void setRotation(qreal degrees);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    int m_pointSize;
    QColor m_color;
    qreal m_rotation = 0;
};
