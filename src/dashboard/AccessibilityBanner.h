#pragma once

#include <QWidget>

class QPushButton;

// The warning above every page of the main window while the program lacks Accessibility trust:
// a lock-shield symbol, the reason and a "Grant Access" button that opens the desktop's settings.
class AccessibilityBanner : public QWidget {
    Q_OBJECT
public:
    explicit AccessibilityBanner(QWidget* parent = nullptr);

    QPushButton* grantButton() const { return m_button; }

Q_SIGNALS:
    // "Grant Access" was pressed.
    void grantAccessRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_button;
};
