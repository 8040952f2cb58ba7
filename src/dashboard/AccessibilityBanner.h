#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

// The warning above every page of the main window while the program lacks Accessibility trust:
// a lock-shield symbol, the reason and a "Grant Access" button that opens the desktop's settings.
class AccessibilityBanner : public QWidget {
    Q_OBJECT
public:
    explicit AccessibilityBanner(std::function<void()> grantAccess, QWidget* parent = nullptr);

    QPushButton* grantButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_button;
};
