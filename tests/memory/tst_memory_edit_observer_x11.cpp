#include "ManualClock.h"
#include "memory/MemoryEditObserver.h"
#include "platform/linux/AtspiFocusedTextReader.h"

#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

namespace {

bool xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

// The observer against a real text field of another process, read over the AT-SPI bus.
class TestMemoryEditObserverX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void followsEditsAndReportsOnce();
    void passwordFieldIsNeverTracked();
    void closedFieldReportsTheInsertedText();

private:
    QProcess m_helper;
    AtspiFocusedTextReader m_reader;
    ManualClock m_clock;
};

void TestMemoryEditObserverX11::initTestCase()
{
    QVERIFY(m_reader.isAvailable());
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper.start(QStringLiteral(MEMORY_TEXT_FIELD_HELPER),
                   {QStringLiteral("memory-observer-helper"), QStringLiteral("Dear Bob, I love open ai")});
    QVERIFY(m_helper.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_helper.canReadLine(), 10'000);
    QCOMPARE(m_helper.readLine().trimmed(), QByteArray("ready"));
    QVERIFY(xdotool({"search", "--sync", "--name", "memory-observer-helper", "windowactivate", "--sync"}));
    // The helper registers with the accessibility bus on its own time.
    QTRY_VERIFY_WITH_TIMEOUT(m_reader.focusedTextElement() != nullptr, 20'000);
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
    const TextElementRef field = m_reader.focusedTextElement();
    QVERIFY(field);
    QCOMPARE(m_reader.readValue(*field), std::optional<QString>("Dear Bob, I love open ai"));
    QCOMPARE(m_reader.caretOffset(*field), std::optional<qsizetype>(24));

    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    observer.onFinalEdit = [&](const QString& ours, const QString& final) { reports.append({ours, final}); };
    observer.startTracking(QStringLiteral("I love open ai"));
    QVERIFY(observer.isTracking());

    // The user corrects the term while the observer polls.
    QVERIFY(xdotool({"key", "--delay", "20", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                     "BackSpace", "BackSpace"}));
    QTRY_COMPARE(m_reader.readValue(*field), std::optional<QString>("Dear Bob, I love "));
    m_clock.advance(800ms);
    QVERIFY(reports.isEmpty());
    QVERIFY(xdotool({"type", "--delay", "20", "OpenAI"}));
    QTRY_COMPARE(m_reader.readValue(*field), std::optional<QString>("Dear Bob, I love OpenAI"));
    m_clock.advance(800ms);
    QVERIFY(reports.isEmpty());

    // Tab to the password field: not a field we watch, so the edit is over.
    QVERIFY(xdotool({"key", "Tab"}));
    QTRY_VERIFY(m_reader.focusedTextElement() == nullptr);
    m_clock.advance(800ms);
    QCOMPARE(reports, (QList<QStringList>{{"I love open ai", "I love OpenAI"}}));
    m_clock.advance(5s);
    QCOMPARE(reports.size(), 1);
}

void TestMemoryEditObserverX11::passwordFieldIsNeverTracked()
{
    QTRY_VERIFY(m_reader.focusedTextElement() == nullptr); // the password field has the focus
    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    observer.onFinalEdit = [&](const QString& ours, const QString& final) { reports.append({ours, final}); };
    observer.startTracking(QStringLiteral("hunter2"));
    QVERIFY(!observer.isTracking());
    m_clock.advance(61s);
    QVERIFY(reports.isEmpty());
}

void TestMemoryEditObserverX11::closedFieldReportsTheInsertedText()
{
    QVERIFY(xdotool({"key", "shift+Tab"}));
    QTRY_VERIFY(m_reader.focusedTextElement() != nullptr);
    QList<QStringList> reports;
    MemoryEditObserver observer(m_reader, m_clock);
    observer.onFinalEdit = [&](const QString& ours, const QString& final) { reports.append({ours, final}); };
    observer.startTracking(QStringLiteral("OpenAI"));
    QVERIFY(observer.isTracking());
    m_helper.kill();
    QVERIFY(m_helper.waitForFinished());
    m_clock.advance(800ms);
    QCOMPARE(reports, (QList<QStringList>{{"OpenAI", "OpenAI"}}));
}

QTEST_GUILESS_MAIN(TestMemoryEditObserverX11)
#include "tst_memory_edit_observer_x11.moc"
