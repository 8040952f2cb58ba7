#include "platform/linux/X11ActiveWindow.h"

#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>

// The active window of the real X server under a window manager: the program's own windows are
// told from another program's, and activating another program's window closes a pop-up of ours,
// which would keep the keyboard otherwise.
class TestActiveWindowX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownWindowsAreToldFromAnotherProgramsWindows();
    void activatingAnotherWindowClosesTheProgramsPopup();

private:
    Display* m_other = nullptr; // another program's connection to the display
    Window m_otherWindow = 0;
};

void TestActiveWindowX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    m_other = XOpenDisplay(nullptr);
    QVERIFY(m_other);
    m_otherWindow = XCreateSimpleWindow(m_other, DefaultRootWindow(m_other), 0, 0, 300, 200, 0, 0, 0);
    XStoreName(m_other, m_otherWindow, "another program");
    XMapWindow(m_other, m_otherWindow);
    XSync(m_other, False);
}

void TestActiveWindowX11::cleanupTestCase()
{
    if (m_other)
        XCloseDisplay(m_other);
}

void TestActiveWindowX11::ownWindowsAreToldFromAnotherProgramsWindows()
{
    X11ActiveWindow active;
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(active.isOwn(window.winId()));
    QVERIFY(!active.isOwn(m_otherWindow));
    QVERIFY(!active.isOwn(0));
}

void TestActiveWindowX11::activatingAnotherWindowClosesTheProgramsPopup()
{
    X11ActiveWindow active;
    QWidget popup(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popup.resize(200, 150);
    popup.show();
    popup.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTRY_COMPARE(active.focused(), quint64(popup.winId()));

    QVERIFY(active.activate(m_otherWindow));
    QTRY_VERIFY(!popup.isVisible());
    QTRY_COMPARE(active.current(), quint64(m_otherWindow));
    QTRY_COMPARE(active.focused(), quint64(m_otherWindow));
    // Nothing of ours holds the keyboard any more: another program can take it.
    QCOMPARE(XGrabKeyboard(m_other, m_otherWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime),
             GrabSuccess);
    XUngrabKeyboard(m_other, CurrentTime);
    XSync(m_other, False);
}

QTEST_MAIN(TestActiveWindowX11)
#include "tst_active_window_x11.moc"
