#pragma once

#include <QAbstractButton>
#include <optional>

// A full-width command row of the menu-bar window: the title on the left, an optional key hint on
// the right, highlighted while the pointer is over it. The whole row is the click target: its
// owner connects clicked().
class MenuButton : public QAbstractButton {
    Q_OBJECT
public:
    MenuButton(const QString& title, std::optional<QString> shortcut, QWidget* parent = nullptr);

    QString title() const { return text(); }
    std::optional<QString> shortcut() const { return m_shortcut; }
    bool isHovered() const { return m_isHovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::optional<QString> m_shortcut;
    bool m_isHovered = false;
};
