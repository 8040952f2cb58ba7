#pragma once

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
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

// The texts a widget shows, as plain text.
inline QStringList shownTexts(const QWidget* widget)
{
    QStringList texts;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) {
            texts << label->text();
        } else {
            QTextDocument document;
            document.setHtml(label->text());
            texts << document.toPlainText();
        }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        texts << button->text();
    } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        texts << field->text() << field->placeholderText();
    }
    return texts;
}

// What a screenshot must show, or why it does not: the window at its whole size, not one flat
// colour (a window not yet drawn grabs as a black or empty rectangle), and none of its visible
// texts set with a missing glyph (an empty box where a font lacks the character).
inline QString screenshotFault(QWidget* window, const QImage& shot)
{
    const QSize expected = window->size() * window->devicePixelRatio();
    if (shot.size() != expected)
        return QStringLiteral("size %1x%2, the window is %3x%4")
            .arg(shot.width())
            .arg(shot.height())
            .arg(expected.width())
            .arg(expected.height());
    const QRgb first = shot.pixel(0, 0);
    bool uniform = true;
    for (int y = 0; y < shot.height() && uniform; ++y)
        for (int x = 0; x < shot.width() && uniform; ++x)
            uniform = shot.pixel(x, y) == first;
    if (uniform)
        return QStringLiteral("one flat colour");
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (const QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) && widget != window)
            continue;
        for (QString text : shownTexts(widget)) {
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('&'));
            if (text.trimmed().isEmpty())
                continue;
            QTextLayout layout(text, widget->font());
            layout.beginLayout();
            while (layout.createLine().isValid()) {
            }
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns())
                if (run.glyphIndexes().contains(0))
                    return QStringLiteral("a missing glyph in \"%1\"").arg(text);
        }
    }
    return {};
}

// Saves what the X server shows of a top-level window to $TALVORI_SCREENSHOT_DIR/name, once it
// shows what it must (screenshotFault); says why not otherwise.
inline bool saveScreenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
    finishAnimations(window);
    window->repaint();
    QCoreApplication::processEvents();
    // The X server may not have applied a resize or drawn the last paint yet (the window manager
    // answers a loaded machine late): grab again until the window shows what it must.
    QDeadlineTimer deadline(10000);
    QImage shot;
    QString fault;
    for (;;) {
        shot = window->screen()->grabWindow(window->winId()).toImage();
        if (shot.isNull())
            return false;
        fault = screenshotFault(window, shot);
        if (fault.isEmpty() || deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20); // between looks at the condition
    }
    if (!fault.isEmpty()) {
        qWarning("screenshot %s: %s", qPrintable(name), qPrintable(fault));
        return false;
    }
    return shot.save(QDir(dir).filePath(name));
}
