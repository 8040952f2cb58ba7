#pragma once

#include <QWidget>
#include <optional>

class PlainTextLabel;
class QPushButton;

// The warning above every page of the main window while the program lacks Accessibility trust:
// a lock-shield symbol, the reason and a "Grant Access" button that opens the desktop's settings.
// Where the desktop has no such settings, there is no button and a second line says what to do.
class AccessibilityBanner : public QWidget {
    Q_OBJECT
public:
    // instead: what to do where nothing can be opened; unset: the button is offered.
    explicit AccessibilityBanner(const std::optional<QString>& instead = {}, QWidget* parent = nullptr);

    QPushButton* grantButton() const { return m_button; }
    // The words shown in place of the button; empty while the button is offered.
    QString insteadText() const;

Q_SIGNALS:
    // "Grant Access" was pressed.
    void grantAccessRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_button;
    PlainTextLabel* m_instead = nullptr;
};
