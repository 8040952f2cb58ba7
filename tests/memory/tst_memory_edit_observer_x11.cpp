#include "AnswerCounter.h"
#include "DesktopHelpers.h"
#include "ManualClock.h"
#include "memory/MemoryEditObserver.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/X11KeyEventMonitor.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

using namespace std::chrono_literals;

namespace {

// Far above what handling an event or a read of a live program takes, far below one call's
// time-out to a stopped program.
constexpr qint64 bound = 250;
static_assert(bound < AtspiFocusedTextReader::callTimeout.count() * 9 / 10);

// Continues a stopped program however the test ends.
struct Continue {
    qint64 pid;
    ~Continue() { kill(pid_t(pid), SIGCONT); }
};

} // namespace

// The observer against a real text field of another process, read over the AT-SPI bus.
class TestMemoryEditObserverX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void followsEditsAndReportsOnce();
    void passwordFieldIsNeverTracked();
    void stoppedProgramDelaysNothing();
    void onlyTheActiveProgramIsAsked();
    void closedFieldReportsTheInsertedText();

private:
    // What the reader finds focused now; nullopt when it did not answer within 10 s.
    std::optional<FocusedText> focusedNow();
    std::optional<QString> focusedValue();
    QProcess m_helper;
    AtspiFocusedTextReader m_atspi;
    AnswerCounter m_reader{m_atspi};
    ManualClock m_clock;
};

std::optional<FocusedText> TestMemoryEditObserverX11::focusedNow()
{
    std::optional<FocusedText> result;
    QObject context;
    m_atspi.readFocused(&context, [&](const FocusedText& found) { result = found; });
    runUntil([&] { return result.has_value(); });
    return result;
}

std::optional<QString> TestMemoryEditObserverX11::focusedValue()
{
    const auto found = focusedNow();
    return found && found->element ? found->value : std::nullopt;
}

void TestMemoryEditObserverX11::initTestCase()
{
    QVERIFY(m_atspi.isAvailable());
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper.start(QStringLiteral(MEMORY_TEXT_FIELD_HELPER),
                   {QStringLiteral("memory-observer-helper"), QStringLiteral("Dear Bob, I love open ai")});
    QVERIFY(m_helper.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_helper.canReadLine(), 10'000);
    QCOMPARE(m_helper.readLine().trimmed(), QByteArray("ready"));
    QVERIFY(activate(QStringLiteral("memory-observer-helper")));
    // The helper registers with the accessibility bus on its own time.
    QTRY_VERIFY_WITH_TIMEOUT(focusedValue().has_value(), 20'000);
}

void TestMemoryEditObserverX11::cleanupTestCase()
{
    if (m_helper.state() != QProcess::NotRunning) {
        m_helper.kill();
        m_helper.waitForFinished();
    }
}

void TestMemoryEditObserverX11::followsEditsAndReportsOnce()
{
    const auto found = focusedNow();
    QVERIFY(found && found->answered && found->element);
    QCOMPARE(found->value, std::optional<QString>("Dear Bob, I love open ai"));
    QCOMPARE(found->caret, std::optional<qsizetype>(24));

    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    QObject::connect(&observer, &MemoryEditObserver::editFinished,
                     [&](const QString& ours, const QString& final) {
                         reports.append({ours, final});
                     });
    observer.startTracking(QStringLiteral("I love open ai"));
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(observer.trackedElement());
    QCOMPARE(observer.trackedElement()->identity(), found->element->identity());

    // The user corrects the term while the observer polls.
    QVERIFY(xdotool({"key", "--delay", "20", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                     "BackSpace", "BackSpace"}));
    QTRY_COMPARE(focusedValue(), std::optional<QString>("Dear Bob, I love "));
    m_clock.advance(800ms);
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(reports.isEmpty());
    QVERIFY(xdotool({"type", "--delay", "20", "OpenAI"}));
    QTRY_COMPARE(focusedValue(), std::optional<QString>("Dear Bob, I love OpenAI"));
    m_clock.advance(800ms);
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(reports.isEmpty());

    // Tab to the password field: not a field we watch, so the edit is over.
    QVERIFY(xdotool({"key", "Tab"}));
    QTRY_VERIFY(focusedNow() && !focusedNow()->element);
    m_clock.advance(800ms);
    QTRY_COMPARE(reports, (QList<QStringList>{{"I love open ai", "I love OpenAI"}}));
    m_clock.advance(5s);
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QCOMPARE(reports.size(), 1);
}

void TestMemoryEditObserverX11::passwordFieldIsNeverTracked()
{
    QTRY_VERIFY(focusedNow() && !focusedNow()->element); // the password field has the focus
    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    QObject::connect(&observer, &MemoryEditObserver::editFinished,
                     [&](const QString& ours, const QString& final) {
                         reports.append({ours, final});
                     });
    observer.startTracking(QStringLiteral("hunter2"));
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(!observer.isTracking());
    m_clock.advance(61s);
    QVERIFY(m_reader.settled());
    QVERIFY(reports.isEmpty());
}

// A program that stops answering (here stopped with SIGSTOP) while its field is watched must not
// hold up our event loop: keys and timers are handled at once while the reads wait for it, and
// once it runs again the edit is reported as usual.
void TestMemoryEditObserverX11::stoppedProgramDelaysNothing()
{
    QVERIFY(xdotool({"key", "shift+Tab", "End"})); // back to the message field, caret at its end
    QTRY_COMPARE(focusedValue(), std::optional<QString>("Dear Bob, I love OpenAI"));
    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    QObject::connect(&observer, &MemoryEditObserver::editFinished,
                     [&](const QString& ours, const QString& final) {
                         reports.append({ours, final});
                     });
    observer.startTracking(QStringLiteral("I love OpenAI"));
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(observer.trackedElement());
    QVERIFY(xdotool({"key", "--delay", "20", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                     "BackSpace"}));
    QTRY_COMPARE(focusedValue(), std::optional<QString>("Dear Bob, I love "));

    X11KeyEventMonitor keys(nullptr);
    QVERIFY(keys.start());
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);

    QCOMPARE(kill(pid_t(m_helper.processId()), SIGSTOP), 0);
    Continue resume{m_helper.processId()};

    for (int poll = 0; poll < 3; ++poll) {
        QElapsedTimer clock;
        qint64 timerLatency = -1;
        qint64 keyLatency = -1;
        qint64 longestGap = 0;
        qint64 lastBeat = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - lastBeat);
            lastBeat = clock.elapsed();
        });
        QMetaObject::Connection onKey =
            connect(&keys, &KeyEventMonitor::flagsChanged, this, [&](const KeyEvent&) {
                if (keyLatency < 0)
                    keyLatency = clock.elapsed();
            });
        clock.start();
        // A key the user presses, a zero timer, and the poll, all at the same moment.
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XFlush(display);
        QTimer::singleShot(0, this, [&] { timerLatency = clock.elapsed(); });
        m_clock.advance(800ms);
        heartbeat.start(10);
        QVERIFY(runUntil([&] { return m_reader.settled() && keyLatency >= 0 && timerLatency >= 0; }));
        const qint64 readTook = clock.elapsed();
        heartbeat.stop();
        disconnect(onKey);
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XFlush(display);

        // The read really waited for the stopped program (time-outs may fire a little early), and
        // found nothing out.
        QVERIFY2(readTook >= AtspiFocusedTextReader::callTimeout.count() * 9 / 10,
                 qPrintable(QString::number(readTook)));
        QVERIFY(!m_reader.lastFocused.answered);
        QVERIFY2(timerLatency < bound, qPrintable(QString::number(timerLatency)));
        QVERIFY2(keyLatency < bound, qPrintable(QString::number(keyLatency)));
        QVERIFY2(longestGap < bound, qPrintable(QString::number(longestGap)));
        qDebug("read %lld ms; zero timer after %lld ms, key after %lld ms, longest gap %lld ms", readTook,
               timerLatency, keyLatency, longestGap);
        // Not having heard from the program is not the user leaving the field.
        QVERIFY(observer.isTracking());
        QVERIFY(reports.isEmpty());
    }

    QCOMPARE(kill(pid_t(m_helper.processId()), SIGCONT), 0);
    QVERIFY(xdotool({"type", "--delay", "20", "ChatGPT"}));
    QTRY_COMPARE(focusedValue(), std::optional<QString>("Dear Bob, I love ChatGPT"));
    m_clock.advance(800ms);
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(m_reader.lastFocused.answered);
    QVERIFY(reports.isEmpty());
    QVERIFY(xdotool({"key", "Tab"}));
    QTRY_VERIFY(focusedNow() && !focusedNow()->element);
    m_clock.advance(800ms);
    QTRY_COMPARE(reports, (QList<QStringList>{{"I love OpenAI", "I love ChatGPT"}}));
}

// Another program that has stopped answering costs nothing: only the active window's program is
// asked. (Were every program asked, the stopped one, which registered first, would be asked first
// and hold the read up for a whole call time-out.)
void TestMemoryEditObserverX11::onlyTheActiveProgramIsAsked()
{
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(MEMORY_TEXT_FIELD_HELPER),
                {QStringLiteral("memory-observer-other"), QStringLiteral("Hello from the other")});
    QVERIFY(other.waitForStarted());
    const auto back = qScopeGuard([&] {
        kill(pid_t(m_helper.processId()), SIGCONT);
        other.kill();
        other.waitForFinished();
        activate(QStringLiteral("memory-observer-helper"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), 10'000);
    QVERIFY(activate(QStringLiteral("memory-observer-other")));
    QTRY_COMPARE_WITH_TIMEOUT(focusedValue(), std::optional<QString>("Hello from the other"), 20'000);

    QCOMPARE(kill(pid_t(m_helper.processId()), SIGSTOP), 0);
    Continue resume{m_helper.processId()};
    QElapsedTimer clock;
    clock.start();
    const auto found = focusedNow();
    const qint64 took = clock.elapsed();
    QVERIFY(found && found->answered && found->element);
    QCOMPARE(found->value, std::optional<QString>("Hello from the other"));
    QVERIFY2(took < bound, qPrintable(QString::number(took)));
}

void TestMemoryEditObserverX11::closedFieldReportsTheInsertedText()
{
    if (!focusedValue())
        QVERIFY(xdotool({"key", "shift+Tab"})); // from the password field back to the message
    QTRY_VERIFY(focusedValue().has_value());
    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    QObject::connect(&observer, &MemoryEditObserver::editFinished,
                     [&](const QString& ours, const QString& final) {
                         reports.append({ours, final});
                     });
    observer.startTracking(QStringLiteral("OpenAI"));
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(observer.trackedElement());
    m_helper.kill();
    QVERIFY(m_helper.waitForFinished());
    m_clock.advance(800ms);
    QTRY_COMPARE(reports, (QList<QStringList>{{"OpenAI", "OpenAI"}}));
}

QTEST_GUILESS_MAIN(TestMemoryEditObserverX11)
#include "tst_memory_edit_observer_x11.moc"
