#include "platform/linux/QtClipboard.h"

#include <QTest>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A program of its own on the display (a connection of its own, so a client of its own to the
// X server), asking for the selection as another program does.
class XClient {
public:
    XClient() : display(XOpenDisplay(nullptr))
    {
        if (!display)
            return;
        const Window root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
        requestor = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        clock = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, StructureNotifyMask);
        XSelectInput(display, clock, PropertyChangeMask);
        property = XInternAtom(display, "TALVORI_TEST_SELECTION", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        XSync(display, False);
    }
    ~XClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Shown and given the focus, as the window a text is pasted into.
    bool focus()
    {
        XMapWindow(display, window);
        XEvent event;
        XWindowEvent(display, window, StructureNotifyMask, &event);
        while (event.type != MapNotify)
            XWindowEvent(display, window, StructureNotifyMask, &event);
        return QTest::qWaitFor(
            [&] {
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                Window focused = None;
                int revert = 0;
                XGetInputFocus(display, &focused, &revert);
                return focused == window;
            },
            5000);
    }

    // Announces an input method's XIM server on the root window, as fcitx5 and ibus do.
    void announceInputMethod()
    {
        const Atom server = XInternAtom(display, "@server=talvori_test", False);
        XSetSelectionOwner(display, server, window, CurrentTime);
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "XIM_SERVERS", False),
                        XA_ATOM, 32, PropModePrepend, reinterpret_cast<const unsigned char*>(&server), 1);
        XSync(display, False);
    }

    // The X server's time now, from the notice of a property change.
    Time serverTime()
    {
        XChangeProperty(display, clock, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(display, clock, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    struct Answer {
        std::optional<QString> text; // nullopt when refused
        Time time = 0;
    };
    // Asks for the selection's text with the time given; our event loop answers meanwhile.
    std::optional<Answer> request(Atom selection, Time time)
    {
        XConvertSelection(display, selection, utf8, property, requestor, time);
        XFlush(display);
        XEvent event;
        if (!QTest::qWaitFor(
                [&] { return XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event); }, 5000))
            return std::nullopt;
        Answer answer{std::nullopt, event.xselection.time};
        if (event.xselection.property == None)
            return answer;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            answer.text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
            XFree(data);
        }
        return answer;
    }

    Display* display = nullptr;
    Window window = 0;
    Window requestor = 0; // like a toolkit's own window for selections, never shown
    Window clock = 0;     // never shown: no other program changes its properties
    Atom property = 0;
    Atom utf8 = 0;
};

enum class Content { transient, userCopy };
enum class Asker { pastedInto, otherProgram, inputMethod };
enum class Stamp {
    longBefore, // a key's time from an earlier paste
    justBefore, // the last time the asker had from before the text went there
    since,      // a time after the text went there
    none,       // CurrentTime
};
enum class ReplyTime { request, none };

} // namespace

Q_DECLARE_METATYPE(Content)
Q_DECLARE_METATYPE(Asker)
Q_DECLARE_METATYPE(Stamp)
Q_DECLARE_METATYPE(ReplyTime)
Q_DECLARE_METATYPE(Clipboard::Mode)

// Requests for what the program put on a selection, by their time. A text on its way to a paste
// reaches the window it is pasted into whatever time that window's request carries (an input
// method may hand it a key's old time); other programs asking with a time from before it went
// there get the refusal the ICCCM asks for, as that request is meant for the previous content.
class TestTransientSelectionX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void requestsAreJudgedByTheTimeTheTextWentThere_data();
    void requestsAreJudgedByTheTimeTheTextWentThere();

private:
    QtClipboard m_clipboard;
};

void TestTransientSelectionX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
}

void TestTransientSelectionX11::requestsAreJudgedByTheTimeTheTextWentThere_data()
{
    QTest::addColumn<Content>("content");
    QTest::addColumn<Clipboard::Mode>("mode");
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<Stamp>("stamp");
    QTest::addColumn<bool>("served");
    QTest::addColumn<ReplyTime>("replyTime");

    const auto clipboard = Clipboard::Mode::clipboard;
    QTest::newRow("pasted text, the window pasted into, a key's old time")
        << Content::transient << clipboard << Asker::pastedInto << Stamp::longBefore << true
        << ReplyTime::none;
    QTest::newRow("pasted text, the window pasted into, a time from just before")
        << Content::transient << clipboard << Asker::pastedInto << Stamp::justBefore << true
        << ReplyTime::none;
    QTest::newRow("pasted text in the primary selection, the window pasted into, a key's old time")
        << Content::transient << Clipboard::Mode::selection << Asker::pastedInto << Stamp::longBefore << true
        << ReplyTime::none;
    QTest::newRow("pasted text, the window pasted into, a time since")
        << Content::transient << clipboard << Asker::pastedInto << Stamp::since << true << ReplyTime::request;
    QTest::newRow("pasted text, another program, a key's old time")
        << Content::transient << clipboard << Asker::otherProgram << Stamp::longBefore << false
        << ReplyTime::request;
    QTest::newRow("pasted text, another program still reading the content before")
        << Content::transient << clipboard << Asker::otherProgram << Stamp::justBefore << false
        << ReplyTime::request;
    QTest::newRow("pasted text, another program, a time since")
        << Content::transient << clipboard << Asker::otherProgram << Stamp::since << true
        << ReplyTime::request;
    QTest::newRow("pasted text, another program, no time")
        << Content::transient << clipboard << Asker::otherProgram << Stamp::none << true
        << ReplyTime::request;
    // The input method hands the window pasted into its keys, and their times.
    QTest::newRow("pasted text, the input method, a key's old time")
        << Content::transient << clipboard << Asker::inputMethod << Stamp::longBefore << true
        << ReplyTime::none;
    QTest::newRow("pasted text, the input method, a time from just before")
        << Content::transient << clipboard << Asker::inputMethod << Stamp::justBefore << true
        << ReplyTime::none;
    // Only what is on its way to a paste is served out of time.
    QTest::newRow("the user's copy, the window pasted into, a key's old time")
        << Content::userCopy << clipboard << Asker::pastedInto << Stamp::longBefore << false
        << ReplyTime::request;
    QTest::newRow("the user's copy, the input method, a key's old time")
        << Content::userCopy << clipboard << Asker::inputMethod << Stamp::longBefore << false
        << ReplyTime::request;
}

void TestTransientSelectionX11::requestsAreJudgedByTheTimeTheTextWentThere()
{
    QFETCH(Content, content);
    QFETCH(Clipboard::Mode, mode);
    QFETCH(Asker, asker);
    QFETCH(Stamp, stamp);
    QFETCH(bool, served);
    QFETCH(ReplyTime, replyTime);

    XClient pastedInto;
    XClient other;
    XClient inputMethod;
    QVERIFY(pastedInto.display && other.display && inputMethod.display);
    QVERIFY(pastedInto.focus());
    inputMethod.announceInputMethod();
    XClient& asking = asker == Asker::pastedInto    ? pastedInto
                      : asker == Asker::inputMethod ? inputMethod
                                                    : other;
    const Atom selection =
        mode == Clipboard::Mode::selection ? XA_PRIMARY : XInternAtom(asking.display, "CLIPBOARD", False);

    // The user's copy first, then the text, in a later millisecond of the server's. The wait is
    // made of round trips alone: our event loop takes in nothing newer than `before` meanwhile,
    // so the selection's own record of when it was taken is no later either.
    m_clipboard.setText(QStringLiteral("the user's copy before"), mode);
    const Time before = asking.serverTime();
    while (asking.serverTime() <= before) {
    }
    const QString text = QStringLiteral("dictated words 你好");
    if (content == Content::transient)
        m_clipboard.setTransientText(text, mode);
    else
        m_clipboard.setText(text, mode);
    const Time taken = asking.serverTime();
    Time since = 0;
    QVERIFY(QTest::qWaitFor([&] { return (since = asking.serverTime()) > taken; }, 1000));

    Time time = CurrentTime;
    switch (stamp) {
    case Stamp::longBefore:
        time = 1;
        break;
    case Stamp::justBefore:
        time = before;
        break;
    case Stamp::since:
        time = since;
        break;
    case Stamp::none:
        break;
    }
    const std::optional<XClient::Answer> answer = asking.request(selection, time);
    QVERIFY2(answer, "every request is answered");
    QCOMPARE(answer->text, served ? std::optional(text) : std::nullopt);
    // Xt's programs match an answer to their request by its time.
    QCOMPARE(answer->time, replyTime == ReplyTime::request ? time : Time(CurrentTime));
}

QTEST_MAIN(TestTransientSelectionX11)
#include "tst_transient_selection_x11.moc"
