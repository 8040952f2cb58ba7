#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One symbol image drawn at a size in one colour.
class ChatSymbolView : public QWidget {
    Q_OBJECT
public:
    ChatSymbolView(const QString& symbol, int pixelSize, const QColor& color, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    int m_size;
    QColor m_color;
};
