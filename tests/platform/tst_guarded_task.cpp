#include "platform/DescribedError.h"
#include "platform/GuardedTask.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPromise>
#include <QTest>
#include <stdexcept>

Q_DECLARE_METATYPE(std::exception_ptr)

Q_LOGGING_CATEGORY(lcGuardTest, "talvori.guardtest", QtWarningMsg)

namespace {

struct BrokenGate : DescribedError {
    QString description() const override { return QStringLiteral("the gate broke"); }
};

// What the guarded helpers write while a test runs.
struct LogCapture {
    inline static QStringList lines;
    QtMessageHandler previous;

    LogCapture()
    {
        lines.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (type == QtWarningMsg && qstrcmp(context.category, "talvori.guardtest") == 0)
                    lines.append(text);
            });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

// Something a coroutine waits for: it answers when the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }

    QCoro::Task<int> answer(std::exception_ptr failure)
    {
        co_await qCoro(this, &Gate::opened);
        if (failure)
            std::rethrow_exception(failure);
        co_return 7;
    }

Q_SIGNALS:
    void opened();
};

// An object with work of its own, written in the program's idiom: everything after the wait
// touches the object.
class Worker : public QObject {
public:
    explicit Worker(QList<int>& results) : m_results(results) {}

    template <typename Awaited> QCoro::Task<void> work(Awaited awaited)
    {
        const int value = co_await whileAlive(this, std::move(awaited));
        m_value = value;
        m_results.append(m_value);
    }

private:
    QList<int>& m_results;
    int m_value = 0;
};

// Awaits task and sets `ended` once it is over, whichever way it ends.
QCoro::Task<void> markingTheEnd(QCoro::Task<void> task, bool* ended)
{
    struct Mark {
        bool* ended;
        ~Mark() { *ended = true; }
    } mark{ended};
    co_await std::move(task);
}

QCoro::Task<void> throwing(std::exception_ptr error)
{
    if (error)
        std::rethrow_exception(error);
    co_return;
}

} // namespace

class TestGuardedTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whileAliveEndsTheRestOnceTheOwnerIsGone_data();
    void whileAliveEndsTheRestOnceTheOwnerIsGone();
    void detachLogsWhatATaskThrows_data();
    void detachLogsWhatATaskThrows();
};

void TestGuardedTask::whileAliveEndsTheRestOnceTheOwnerIsGone_data()
{
    QTest::addColumn<bool>("ownerGoes");
    QTest::addColumn<bool>("future");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("logged");

    const QList<int> ranOn{7};
    const QList<int> stopped;
    const QStringList nothing;
    QTest::newRow("owner stays") << false << false << false << ranOn << nothing;
    QTest::newRow("owner stays, the task throws")
        << false << false << true << stopped << QStringList{QStringLiteral("Work failed: the gate broke")};
    QTest::newRow("owner gone") << true << false << false << stopped << nothing;
    // What the task threw no longer concerns anybody.
    QTest::newRow("owner gone, the task throws") << true << false << true << stopped << nothing;
    QTest::newRow("owner stays, a future") << false << true << false << ranOn << nothing;
    QTest::newRow("owner gone, a future") << true << true << false << stopped << nothing;
}

void TestGuardedTask::whileAliveEndsTheRestOnceTheOwnerIsGone()
{
    QFETCH(bool, ownerGoes);
    QFETCH(bool, future);
    QFETCH(bool, fails);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, logged);
    const LogCapture log;
    const std::exception_ptr failure = fails ? std::make_exception_ptr(BrokenGate()) : nullptr;

    QList<int> reached;
    Gate gate;
    QPromise<int> promise;
    bool ended = false;
    auto* worker = new Worker(reached);
    if (future) {
        promise.start();
        detach(markingTheEnd(worker->work(promise.future()), &ended), lcGuardTest, "Work");
    } else {
        detach(markingTheEnd(worker->work(gate.answer(failure)), &ended), lcGuardTest, "Work");
    }
    QVERIFY(!ended); // waiting
    if (ownerGoes)
        delete worker;

    if (future) {
        promise.addResult(7);
        promise.finish();
    } else {
        gate.open();
    }
    QTRY_VERIFY(ended);
    QCOMPARE(reached, results);
    QCOMPARE(log.lines, logged);
    if (!ownerGoes)
        delete worker;
}

void TestGuardedTask::detachLogsWhatATaskThrows_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("nothing") << std::exception_ptr() << QStringList();
    QTest::newRow("described error") << std::make_exception_ptr(BrokenGate())
                                     << QStringList{QStringLiteral("Work failed: the gate broke")};
    QTest::newRow("other exception") << std::make_exception_ptr(std::runtime_error("out of range"))
                                     << QStringList{QStringLiteral("Work failed: out of range")};
    QTest::newRow("not an exception class")
        << std::make_exception_ptr(42) << QStringList{QStringLiteral("Work failed")};
    // How a task is stopped, not a fault.
    QTest::newRow("cancelled") << std::make_exception_ptr(CancellationError()) << QStringList();
}

void TestGuardedTask::detachLogsWhatATaskThrows()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QStringList, logged);
    const LogCapture log;
    detach(throwing(error), lcGuardTest, "Work");
    QCOMPARE(log.lines, logged);
}

QTEST_GUILESS_MAIN(TestGuardedTask)
#include "tst_guarded_task.moc"
