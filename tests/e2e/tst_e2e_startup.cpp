#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <X11/Xlib.h>
#include <csignal>

namespace {
// Asks the window manager to close a window as a pager or a taskbar does (_NET_CLOSE_WINDOW): it
// sends the window the same request as its close button, whatever has the focus.
bool askWindowManagerToClose(const QString& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.toULong();
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // source: a pager
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}
} // namespace

// The real program on the test's own X server (openbox, no tray): it starts silently and stays
// up showing its main window, a second start hands over to it and exits, and SIGTERM ends it
// cleanly through its quit path.
class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startHandOverAndTerminate();
    void trayThatStartsLaterTakesTheIconAndASecondStartStillOpens();
    void trayThatGoesAwayBringsBackTheStandIn();

private:
    // trayer at the top right of the screen, as a panel with a tray.
    static void startTray(QProcess& tray);
    // Signed in with setup finished; the account's pulls go to a local port where nothing listens.
    static QProcessEnvironment preparedStart();
    // Whether a tray's subtree holds a window of this program (Qt names its class "talvori").
    static bool trayHoldsOurIcon();
    static QString binary()
    {
        return qEnvironmentVariable("TALVORI_BUILD_DIR") + QStringLiteral("/src/talvori");
    }
    static QStringList visibleMainWindows();
    static bool waitForMainWindows(int count);
};

QStringList TestStartup::visibleMainWindows()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^声笺$")});
    if (!search.waitForFinished(10000))
        return {QStringLiteral("<xdotool hung>")};
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TestStartup::waitForMainWindows(int count)
{
    return QTest::qWaitFor([count] { return visibleMainWindows().size() == count; }, 20000);
}

void TestStartup::startHandOverAndTerminate()
{
    QVERIFY2(QFile::exists(binary()), qPrintable(binary()));
    const QString socket = SingleInstance::socketPath();

    // Signed in with setup finished, so the start-up opens no window of its own; the account's
    // pulls go to a local port where nothing listens.
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=x"), QStringLiteral("service"),
                 QStringLiteral("com.kova.app"), QStringLiteral("account"), QStringLiteral("jwt")});
    QVERIFY(store.waitForStarted());
    store.write("startup-token");
    store.closeWriteChannel();
    QVERIFY(store.waitForFinished(10000));
    QCOMPARE(store.exitCode(), 0);
    const QString defaults = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/Talvori/Talvori.json");
    QVERIFY(QDir().mkpath(QFileInfo(defaults).absolutePath()));
    QFile file(defaults);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"has_completed_setup": true})");
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVORI_API_URL"), QStringLiteral("http://127.0.0.1:9"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(binary(), {});
    QVERIFY(first.waitForStarted());
    // No tray in this session: the main window stands in for it.
    QVERIFY2(waitForMainWindows(1), qPrintable(first.readAllStandardError()));
    QVERIFY(QFile::exists(socket));

    // The user closes it (through the window manager, as its close button does); the program
    // stays. The window manager may not manage the new window yet when asked first, so ask again.
    const QString window = visibleMainWindows().value(0);
    bool closed = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        QVERIFY(askWindowManagerToClose(window));
        closed = QTest::qWaitFor([] { return visibleMainWindows().isEmpty(); }, 4000);
    }
    QVERIFY(closed);
    QCOMPARE(first.state(), QProcess::Running);

    // A second start asks the first to show its main window, and leaves.
    QProcess second;
    second.start(binary(), {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QVERIFY(waitForMainWindows(1));
    QCOMPARE(first.state(), QProcess::Running);

    // Asked again while the window is open: still exactly one main window.
    QProcess third;
    third.start(binary(), {});
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(visibleMainWindows().size(), 1);

    // SIGTERM: the quit path ends the event loop, the program exits normally with status 0 and
    // takes its single-instance socket with it.
    ::kill(first.processId(), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFile::exists(socket));
    // Nothing on the terminal during the whole run.
    QCOMPARE(first.readAllStandardError(), QByteArray());
    QCOMPARE(first.readAllStandardOutput(), QByteArray());
}

QProcessEnvironment TestStartup::preparedStart()
{
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=x"), QStringLiteral("service"),
                 QStringLiteral("com.kova.app"), QStringLiteral("account"), QStringLiteral("jwt")});
    store.waitForStarted();
    store.write("startup-token");
    store.closeWriteChannel();
    store.waitForFinished(10000);
    const QString defaults = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/Talvori/Talvori.json");
    QDir().mkpath(QFileInfo(defaults).absolutePath());
    QFile file(defaults);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"has_completed_setup": true})");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVORI_API_URL"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

bool TestStartup::trayHoldsOurIcon()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")});
    if (!search.waitForFinished(10000))
        return false;
    const QStringList trays =
        QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& tray : trays) {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), tray});
        if (tree.waitForFinished(10000) && tree.readAllStandardOutput().contains("(\"talvori\""))
            return true;
    }
    return false;
}

void TestStartup::trayThatStartsLaterTakesTheIconAndASecondStartStillOpens()
{
    QVERIFY2(QFile::exists(binary()), qPrintable(binary()));
    const QProcessEnvironment env = preparedStart();

    // No tray yet (a panel that starts after the programs of the session): the main window
    // stands in.
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(binary(), {});
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForMainWindows(1), qPrintable(first.readAllStandardError()));

    // The panel arrives: the icon goes into it and the stand-in goes away.
    QProcess tray;
    startTray(tray);
    QVERIFY(tray.waitForStarted());
    QVERIFY2(QTest::qWaitFor([] { return trayHoldsOurIcon(); }, 20000),
             qPrintable(first.readAllStandardError()));
    QVERIFY(waitForMainWindows(0));

    // With the tray there, a second start opens the main window (the tray icon's own window is
    // no window the user opened).
    QProcess second;
    second.start(binary(), {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(waitForMainWindows(1));
    QVERIFY(trayHoldsOurIcon());

    ::kill(first.processId(), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    tray.terminate();
    QVERIFY(tray.waitForFinished(10000));
}

void TestStartup::startTray(QProcess& tray)
{
    tray.start(QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                QStringLiteral("--height"), QStringLiteral("24")});
}

void TestStartup::trayThatGoesAwayBringsBackTheStandIn()
{
    QVERIFY2(QFile::exists(binary()), qPrintable(binary()));
    const QProcessEnvironment env = preparedStart();

    // A tray from the start: the icon is all the program shows.
    QProcess tray;
    startTray(tray);
    QVERIFY(tray.waitForStarted());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary(), {});
    QVERIFY(program.waitForStarted());
    QVERIFY2(QTest::qWaitFor([] { return trayHoldsOurIcon(); }, 20000),
             qPrintable(program.readAllStandardError()));
    QVERIFY(waitForMainWindows(0));

    // The panel crashes: the main window stands in again.
    tray.kill();
    QVERIFY(tray.waitForFinished(10000));
    QVERIFY2(waitForMainWindows(1), qPrintable(program.readAllStandardError()));

    // A panel starts again: the icon goes into it and the stand-in goes away.
    QProcess again;
    startTray(again);
    QVERIFY(again.waitForStarted());
    QVERIFY2(QTest::qWaitFor([] { return trayHoldsOurIcon(); }, 20000),
             qPrintable(program.readAllStandardError()));
    QVERIFY(waitForMainWindows(0));

    ::kill(program.processId(), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    again.terminate();
    QVERIFY(again.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_e2e_startup.moc"
