#include "FakePlatform.h"
#include "app/Application.h"
#include "app/LoginWindowController.h"
#include "chat/ChatWindowController.h"
#include "platform/PlatformServices.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// A window property of 32-bit items (windows or atoms), as the window manager keeps it.
QList<unsigned long> property(Window window, const char* name, Atom type)
{
    QList<unsigned long> items;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window ? window : DefaultRootWindow(display),
                           XInternAtom(display, name, False), 0, 4096, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            items << values[i];
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return items;
}

// The managed windows, bottom first, as the window manager stacks them.
QList<unsigned long> stacking()
{
    return property(0, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

bool floatsAbove(Window window)
{
    Display* display = XOpenDisplay(nullptr);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    XCloseDisplay(display);
    return property(window, "_NET_WM_STATE", XA_ATOM).contains(above);
}

// The X window of a shown widget (made anew when its flags change, which QWidget::winId() may not
// tell).
Window xWindow(QWidget* window)
{
    return window && window->windowHandle() ? window->windowHandle()->winId() : 0;
}

// Asks the window manager to close a window as its close button does (_NET_CLOSE_WINDOW).
void askWindowManagerToClose(Window window)
{
    Display* display = XOpenDisplay(nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // source: a pager
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
    XCloseDisplay(display);
}

// Index in the stacking order; -1 while the window manager does not manage it (yet).
int levelOf(QWidget* window)
{
    return window ? int(stacking().indexOf(xWindow(window))) : -1;
}
} // namespace

// On a real X server with a window manager (openbox): the login window that opens after a forced
// logout comes up in front of the floating chat window, which floats again once the login window
// has gone. The window manager's close button closes the chat through its controller.
class TestChatStacking : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loginWindowComesUpInFrontOfTheChat();

private:
    FakePlatform m_fake;
};

void TestChatStacking::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on a real X server");
    m_fake.prepareSignedInStart();
}

void TestChatStacking::loginWindowComesUpInFrontOfTheChat()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    ChatWindowController& chat = ChatWindowController::shared();
    chat.show(std::nullopt);
    QWidget* chatWindow = chat.window();
    QVERIFY(chatWindow);
    QVERIFY2(
        QTest::qWaitFor([&] { return levelOf(chatWindow) >= 0 && floatsAbove(xWindow(chatWindow)); }, 10000),
        "the chat window floats above the others");

    // As the forced logout does once its alert has been answered.
    LoginWindowController::shared().show();
    QWidget* login = LoginWindowController::shared().window();
    QVERIFY(login);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const int chatLevel = levelOf(chat.window());
                     const int loginLevel = levelOf(login);
                     return chatLevel >= 0 && loginLevel > chatLevel;
                 },
                 10000),
             "the login window is stacked above the chat window");
    QVERIFY(chat.window() && chat.window()->isVisible());
    QVERIFY(!floatsAbove(xWindow(chat.window())));
    // Still in front a moment later (nothing raises the chat window again): a fixed wait, as
    // nothing is to happen.
    QTest::qWait(300);
    QVERIFY(levelOf(login) > levelOf(chat.window()));

    // Signed in: the login window goes and the chat window floats again.
    login->close();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return chat.window() && chat.window()->isVisible() &&
                            floatsAbove(xWindow(chat.window()));
                 },
                 10000),
             "the chat window floats again");

    // The user closes the chat window through the window manager: it goes, through the
    // controller's fade-out, and the program runs on.
    QPointer<QWidget> closing = chat.window();
    askWindowManagerToClose(xWindow(closing));
    QVERIFY(QTest::qWaitFor([&] { return !chat.window() && !closing; }, 10000));
}

QTEST_MAIN(TestChatStacking)
#include "tst_chat_stacking.moc"
