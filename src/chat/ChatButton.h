#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QSize>
#include <memory>

class QTimer;

// A plain button of the chat window: an optional symbol and an optional text side by side in one
// colour, on an optional rounded or round background, drawn at an opacity and a scale. Its
// accessible name is its text, or its tooltip when it shows only a symbol.
class ChatButton : public QAbstractButton {
    Q_OBJECT
public:
    // `symbol` may be empty (text only), `text` too (symbol only).
    ChatButton(const QString& symbol, int symbolSize, const QColor& color, const QString& text = {},
               const QFont& font = {}, QWidget* parent = nullptr);
    ~ChatButton() override;

    // A background behind the label: rounded with this radius, or a circle.
    void setBackground(const QColor& color, qreal radius, bool circle = false);
    // A fixed size (otherwise the label's size).
    void setFrameSize(const QSize& size);

    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);
    void setLabel(const QString& text);
    // The whole button's opacity and scale about its centre.
    void setOpacity(qreal opacity);
    void setScale(qreal scale);
    // A spinning arc in place of the label.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent* e) override;

private:
    void updateAccessibleName();

    QString m_symbol;
    int m_symbolSize;
    QColor m_color;
    QFont m_font;
    QColor m_background = Qt::transparent;
    qreal m_backgroundRadius = 0;
    bool m_circle = false;
    QSize m_frame;
    int m_spacing = 4;
    qreal m_opacity = 1.0;
    qreal m_scale = 1.0;
    bool m_busy = false;
    bool m_hovered = false;
    int m_spinAngle = 0;
    std::unique_ptr<QTimer> m_spin;
};
