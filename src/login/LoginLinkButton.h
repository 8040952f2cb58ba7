#pragma once

#include <QAbstractButton>
#include <QColor>

// A plain text button of the code form ("change number", "resend"), drawn in its own colour. It
// takes no focus: the keyboard stays with the code field.
class LoginLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LoginLinkButton(QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};
