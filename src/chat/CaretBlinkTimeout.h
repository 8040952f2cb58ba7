#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class QWidget;

// Stops the caret of a text field from blinking once nobody has typed or clicked in it for a
// while, as desktops do (the caret then stays shown); the first key or click makes it blink again.
// A blinking caret wakes the program twice a second, and the chat window's input keeps the focus
// while the window sits open and unused. Qt has one blink rate for the whole program, so it is
// set to "no blinking" only while the field has the focus and is left alone, and put back as soon
// as it is used or loses the focus.
class CaretBlinkTimeout : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds timeout{10000};

    explicit CaretBlinkTimeout(QWidget* field, std::chrono::milliseconds after = timeout);
    ~CaretBlinkTimeout() override;

    bool isBlinkStopped() const { return m_savedFlashTime >= 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopBlinking();
    void restoreBlinking();

    QPointer<QWidget> m_field;
    QTimer m_idle;
    // The program's blink period while stopped; -1 while the caret blinks.
    int m_savedFlashTime = -1;
};
