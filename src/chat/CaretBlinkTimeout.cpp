/*
 * Watches the field's events. Focus, a key, input-method text or a mouse press puts blinking back
 * and restarts a single-shot idle timer, while losing the focus or hiding stops the timer and puts
 * blinking back. When the timer fires, the program's flash time is saved and set to zero until the
 * next use, focus loss or destruction.
 */
#include "chat/CaretBlinkTimeout.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

CaretBlinkTimeout::CaretBlinkTimeout(QWidget* field, std::chrono::milliseconds after)
    : QObject(field), m_field(field)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(after);
    connect(&m_idle, &QTimer::timeout, this, &CaretBlinkTimeout::stopBlinking);
    field->installEventFilter(this);
    // A field that already has the focus gets no FocusIn, so the countdown starts here.
    if (field->hasFocus())
        m_idle.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    restoreBlinking();
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
            restoreBlinking();
            m_idle.start();
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            m_idle.stop();
            restoreBlinking();
            break;
        default:
            break;
        }
    }
    // The filter only watches: the field still receives every event.
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::stopBlinking()
{
    if (!m_field || !m_field->hasFocus() || isBlinkStopped())
        return;
    m_savedFlashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
}

void CaretBlinkTimeout::restoreBlinking()
{
    if (!isBlinkStopped())
        return;
    QApplication::setCursorFlashTime(m_savedFlashTime);
    m_savedFlashTime = -1;
}
