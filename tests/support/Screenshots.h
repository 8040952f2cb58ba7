#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>

// Ends every running finite animation under widget at once (row fades, page fades, step
// transitions), so a test or a screenshot sees the end state without waiting for it. Endless ones
// (a pulse, a spinner) keep running. A few rounds, for animations that start others as they end.
inline void finishAnimations(QWidget* widget)
{
    for (int round = 0; round < 3; ++round) {
        QList<QPointer<QAbstractAnimation>> running;
        for (QAbstractAnimation* animation : widget->findChildren<QAbstractAnimation*>()) {
            // Groups run their own members.
            if (!qobject_cast<QAbstractAnimation*>(animation->parent()))
                running << animation;
        }
        for (const QPointer<QAbstractAnimation>& animation : running) {
            if (animation && animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0)
                animation->setCurrentTime(animation->totalDuration());
        }
        QCoreApplication::processEvents();
    }
}

// Saves what the X server shows of a top-level window to $TALVORI_SCREENSHOT_DIR/name.
inline bool saveScreenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
    finishAnimations(window);
    window->repaint();
    QCoreApplication::processEvents();
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    return !shot.isNull() && shot.save(QDir(dir).filePath(name));
}
