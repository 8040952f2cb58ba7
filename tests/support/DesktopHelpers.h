#pragma once

// Small helpers for the tests that drive windows and other programs on the test desktop.

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Chromium's command line for a test that opens `page` in it: its profile in "{dir}/browser" (the
// caller puts its own temporary folder for "{dir}"), the page's accessibility tree built from the
// start, and nothing that needs a GPU, the network or a first-run dialog.
inline QStringList chromiumArguments(const QString& page)
{
    return {QStringLiteral("--user-data-dir={dir}/browser"),
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--force-renderer-accessibility"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--password-store=basic"),
            QStringLiteral("--window-size=800,600"),
            page};
}

inline bool xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// One xdotool run as a person presses keys, with the event loop running meanwhile, so the program
// in this process handles them while they are down.
inline bool xdotoolWhileRunning(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForStarted() &&
           QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The X server's keyboard layout, as a user sets it.
inline bool setKeyboardLayout(const QString& layout)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
}

// Runs the event loop until done() holds; false when timeoutMs pass first. Unlike QTRY_*, it
// never sleeps, so each answer is handled as it arrives, as in the program.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 10'000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(5);
    loop.exec();
    return done();
}

// The title of the window xdotool names ("getactivewindow", "getwindowfocus").
inline QString windowName(const QString& which)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {which, QStringLiteral("getwindowname")});
    return process.waitForFinished(5'000) ? QString::fromUtf8(process.readAllStandardOutput().trimmed())
                                          : QString();
}

// Makes the window whose whole title matches `pattern` the active one, asking as a pager does
// (which the window manager grants where it may refuse a program's own request), until it is.
// Without a window manager (it may fail to start on a loaded machine) the window gets the input
// focus instead.
inline bool activate(const QString& pattern, int timeoutMs = 20'000)
{
    const QRegularExpression title(QRegularExpression::anchoredPattern(pattern));
    const QString search = QLatin1Char('^') + pattern + QLatin1Char('$');
    return QTest::qWaitFor(
        [&] {
            if (!xdotool({"search", "--name", search, "windowactivate"})) {
                xdotool({"search", "--name", search, "windowfocus"});
                return title.match(windowName(QStringLiteral("getwindowfocus"))).hasMatch();
            }
            return title.match(windowName(QStringLiteral("getactivewindow"))).hasMatch();
        },
        timeoutMs);
}

// The X window xdotool names as active; 0 when there is none.
inline WId activeWindowId()
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    return process.waitForFinished(5'000) ? process.readAllStandardOutput().trimmed().toULongLong() : 0;
}

// Makes the X window `window` (of this or another program) the active one, asking as a pager does,
// until it is.
inline bool activateWindow(WId window, int timeoutMs = 20'000)
{
    return QTest::qWaitFor(
        [&] {
            xdotool({"windowactivate", "--sync", QString::number(window)});
            return activeWindowId() == window;
        },
        timeoutMs);
}

// Waits until `window` is the active window. A window manager that is still busy (just started, or
// on a loaded machine) may not manage a new window yet when the program asks to activate it, and
// drops that request: then it is asked again as a pager does, as a user would click the window.
inline bool waitForWindowActive(QWidget* window, int timeoutMs = 20'000)
{
    if (QTest::qWaitForWindowActive(window, 3'000))
        return true;
    qWarning("The window manager did not activate the window when asked: asking as a pager");
    return activateWindow(window->winId(), timeoutMs) && QTest::qWaitForWindowActive(window, 3'000);
}
