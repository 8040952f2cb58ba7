#pragma once

#include <QWidget>

class QVBoxLayout;

// A white card with a 1 px border and rounded corners, padded 14, whose children stand one under
// the other 10 px apart, each as wide as the card's inside and starting at its left edge.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);

    // Appends a child; the card takes ownership.
    void addWidget(QWidget* widget);
    QVBoxLayout* cardLayout() const { return m_layout; }

    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr qreal cornerRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};
