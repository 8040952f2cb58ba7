#include "FakePlatform.h"
#include "app/Application.h"
#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"
#include "panel/MenuBarIcon.h"
#include "platform/PlatformServices.h"
#include "platform/linux/X11SystemTrayWatcher.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The whole application on the test's X server with a real XEmbed tray (trayer), the watcher of
// trays being the test's: when the tray goes away the main window stands in for the icon again,
// with its Quit command, and when a tray comes back the icon goes into it and only the stand-in
// closes.
class TestTrayX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void trayGoingAwayBringsBackTheStandIn_data();
    void trayGoingAwayBringsBackTheStandIn();
    void iconIsDrawnInThePanelsTextColour_data();
    void iconIsDrawnInThePanelsTextColour();
    void iconFollowsTheTraysColourChanges();

private:
    bool startTray();
    bool startTray(const QString& program, const QStringList& arguments);
    void stopTray();

    FakePlatform m_fake;
    QProcess m_tray;
};

void TestTrayX11::initTestCase()
{
    m_fake.prepareSignedInStart();
}

void TestTrayX11::cleanup()
{
    stopTray();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestTrayX11::startTray()
{
    return startTray(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("24")});
}

bool TestTrayX11::startTray(const QString& program, const QStringList& arguments)
{
    m_tray.start(program, arguments);
    return m_tray.waitForStarted() &&
           QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000);
}

void TestTrayX11::stopTray()
{
    if (m_tray.state() == QProcess::NotRunning)
        return;
    m_tray.kill(); // as a panel that crashes: no goodbye to its icons
    m_tray.waitForFinished(10000);
}

void TestTrayX11::trayGoingAwayBringsBackTheStandIn_data()
{
    QTest::addColumn<bool>("mainWindowOpenBefore");
    QTest::newRow("nothing open") << false;
    QTest::newRow("main window open") << true;
}

void TestTrayX11::trayGoingAwayBringsBackTheStandIn()
{
    QFETCH(bool, mainWindowOpenBefore);
    QVERIFY(startTray());
    m_fake.trayWatcher.present = true;
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    MenuBarExtra* extra = app.menuBarExtra();
    QSignalSpy lost(extra, &MenuBarExtra::trayIconLost);
    QSignalSpy shown(extra, &MenuBarExtra::trayIconShown);
    QVERIFY(extra->trayIcon() && extra->trayIcon()->isVisible());
    MainWindowController& windows = MainWindowController::shared();
    QVERIFY(!windows.window()); // the icon is the program's only presence
    if (mainWindowOpenBefore)
        windows.show();
    QPointer<QWidget> openBefore = windows.window();

    // The panel ends: the main window is on screen, with a Quit command now that the tray's menu
    // is gone.
    stopTray();
    m_fake.trayWatcher.disappear();
    QCOMPARE(lost.count(), 1);
    QVERIFY(!extra->trayIcon()->isVisible());
    QWidget* standIn = windows.window();
    QVERIFY(standIn);
    QTRY_VERIFY(standIn->isVisible());
    if (mainWindowOpenBefore)
        QCOMPARE(standIn, openBefore.data());
    QVERIFY(standIn->actions().contains(app.quitAction()));
    auto* menuBar = standIn->findChild<QMenuBar*>();
    QVERIFY(menuBar);
    QTRY_VERIFY(menuBar->isVisible());
    QVERIFY(menuBar->actions().size() == 1 && menuBar->actions().first()->menu() &&
            menuBar->actions().first()->menu()->actions().contains(app.quitAction()));
    // A second notice of the same loss changes nothing.
    m_fake.trayWatcher.disappear();
    QCOMPARE(lost.count(), 1);

    // A panel starts again: the icon goes back into it; the stand-in goes, a window the user had
    // open stays.
    QVERIFY(startTray());
    m_fake.trayWatcher.appear();
    QCOMPARE(shown.count(), 1);
    QVERIFY(extra->trayIcon()->isVisible());
    if (mainWindowOpenBefore) {
        QCOMPARE(windows.window(), openBefore.data());
        QVERIFY(openBefore->isVisible());
    } else {
        QVERIFY(!windows.window());
    }
}

namespace {

// xfce4-panel as Debian sets it up (a dark panel), with nothing on it but the tray: its settings
// in the session's own folder, where the settings daemon it starts reads them.
void writeXfcePanelSettings()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/xfce4-panel.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)");
}

} // namespace

void TestTrayX11::iconIsDrawnInThePanelsTextColour_data()
{
    QTest::addColumn<QStringList>("panel"); // the command that starts it
    QTest::addColumn<QStringList>("quit");  // the command that ends it and what it started; none: killed
    QTest::addColumn<bool>("namesColour");  // the tray says which colour its icons should have
    QTest::newRow("trayer") << QStringList{QStringLiteral("trayer"), QStringLiteral("--edge"),
                                           QStringLiteral("top"), QStringLiteral("--height"),
                                           QStringLiteral("24")}
                            << QStringList() << false;
    // Its tray runs in a process of its own, which a kill would leave holding the tray.
    QTest::newRow("xfce4-panel, dark")
        << QStringList{QStringLiteral("xfce4-panel")}
        << QStringList{QStringLiteral("xfce4-panel"), QStringLiteral("--quit")} << true;
}

// The tray's own word on its icons' colour is read from the panel that runs, and the idle icon in
// it is drawn in that colour; a tray that says nothing gets the icon that reads on any panel.
void TestTrayX11::iconIsDrawnInThePanelsTextColour()
{
    QFETCH(QStringList, panel);
    QFETCH(QStringList, quit);
    QFETCH(bool, namesColour);
    writeXfcePanelSettings();
    X11SystemTrayWatcher watcher;
    QVERIFY(startTray(panel.first(), panel.mid(1)));
    const auto end = qScopeGuard([&] {
        if (!quit.isEmpty() && QProcess::execute(quit.first(), quit.mid(1)) == 0)
            m_tray.waitForFinished(10000);
    });
    QVERIFY(QTest::qWaitFor([&] { return watcher.isTrayPresent(); }, 10000));
    // The panel may set its colours just after it takes the tray; a tray that sets none is given
    // the same time.
    // A dark panel asks for light icons (it may name the colours of its light theme first).
    std::optional<QColor> colour;
    (void)QTest::qWaitFor(
        [&] {
            colour = watcher.panelTextColor();
            return colour && colour->lightness() > 180;
        },
        namesColour ? 10000 : 3000);
    QCOMPARE(colour.has_value(), namesColour);
    QVERIFY(!colour || colour->lightness() > 180);

    m_fake.trayWatcher.present = true;
    m_fake.trayWatcher.textColor = colour;
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    MenuBarExtra* extra = app.menuBarExtra();
    QVERIFY(extra->trayIcon() && extra->trayIcon()->isVisible());
    const MenuBarIcon expected(false, false, colour);
    QCOMPARE(expected.hasRim(), !namesColour);
    QCOMPARE(extra->trayIcon()->icon().pixmap(22).toImage(), expected.pixmap(22).toImage());

    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QTest::qWait(500); // for the picture only: nothing tells when the panel has drawn the icon
    const QString folder = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    QDir().mkpath(folder);
    screen->grabWindow(0, 0, 0, screen->geometry().width(), 30)
        .save(folder + QStringLiteral("/tray_") +
              QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1String(", "), QLatin1String("_")) +
              QStringLiteral(".png"));

    // Another panel takes the tray over, with colours of its own: the icon is drawn for it.
    m_fake.trayWatcher.textColor = QColor(0x24, 0x1F, 0x31);
    m_fake.trayWatcher.appear();
    QCOMPARE(extra->trayIcon()->icon().pixmap(22).toImage(),
             MenuBarIcon(false, false, m_fake.trayWatcher.textColor).pixmap(22).toImage());
}

namespace {

// The manager window of an XEmbed tray, as a panel holds it: the tray's selection and the colours
// it asks its icons to be drawn in.
class TrayManagerWindow {
public:
    TrayManagerWindow() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_display));
        XSetSelectionOwner(m_display, XInternAtom(m_display, name.constData(), False), m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~TrayManagerWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isValid() const { return m_display && m_window; }
    void setColour(const QColor& colour)
    {
        const QRgba64 rgb = colour.rgba64();
        // Foreground, error, warning, success.
        long values[12] = {rgb.red(), rgb.green(), rgb.blue()};
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_SYSTEM_TRAY_COLORS", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 12);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    Window m_window = 0;
};

} // namespace

// A panel that names other colours while it runs (its theme changed, or it named its colours only
// after taking the tray) has the icon drawn again in the new one.
void TestTrayX11::iconFollowsTheTraysColourChanges()
{
    TrayManagerWindow tray;
    QVERIFY(tray.isValid());
    tray.setColour(QColor(0x24, 0x1F, 0x31));
    X11SystemTrayWatcher watcher;
    QSignalSpy changed(&watcher, &SystemTrayWatcher::panelTextColorChanged);
    QCOMPARE(watcher.panelTextColor(), std::optional<QColor>(QColor(0x24, 0x1F, 0x31)));
    tray.setColour(QColor(0xEE, 0xEE, 0xEC));
    QTRY_VERIFY(!changed.isEmpty());
    QCOMPARE(watcher.panelTextColor(), std::optional<QColor>(QColor(0xEE, 0xEE, 0xEC)));

    m_fake.trayWatcher.present = true;
    m_fake.trayWatcher.textColor = QColor(0x24, 0x1F, 0x31);
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    MenuBarExtra* extra = app.menuBarExtra();
    QVERIFY(extra->trayIcon());
    m_fake.trayWatcher.setTextColor(QColor(0xEE, 0xEE, 0xEC));
    QCOMPARE(extra->trayIcon()->icon().pixmap(22).toImage(),
             MenuBarIcon(false, false, QColor(0xEE, 0xEE, 0xEC)).pixmap(22).toImage());
}

QTEST_MAIN(TestTrayX11)
#include "tst_tray_x11.moc"
