#pragma once

#include <QWidget>

class QVariantAnimation;

// The shortcut test's big key cap: the transcribe shortcut's text on a white cap that turns brand
// coloured, glows and settles slightly smaller once the key has been seen. 68 px high; 76 px wide
// for up to three characters, wider for longer labels.
class HotkeyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyIndicator(const QString& label = {}, bool isPressed = false, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    bool isPressed() const { return m_pressed; }
    void setPressed(bool pressed);

    // The cap's size for a label, without the room for its glow.
    static QSize capSize(const QString& label);
    static int fontPixelSize(const QString& label);
    static constexpr int glow = 12;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_pressed;
    qreal m_pressAmount; // 0 at rest, 1 pressed; animated between
    QVariantAnimation* m_animation;
};
