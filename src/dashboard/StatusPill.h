#pragma once

#include <QColor>
#include <QWidget>

// A small white capsule with a border holding a coloured 6 px dot and a short secondary text.
// An empty text still shows the dot.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString& text, const QColor& dotColor, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor dotColor() const { return m_dotColor; }
    void setDotColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_dotColor;
};
