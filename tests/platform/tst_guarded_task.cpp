/*
 * Tests the coroutine guards: whileAlive, which ends the rest of a coroutine once its owner object
 * is deleted or a predicate says the run is no longer current; detach, which starts a task and
 * logs what it throws under a category; and settled, which turns a task's end into a value or a
 * caught failure. Each test starts a coroutine on a helper object that waits on a Gate or a
 * QPromise's future. It may then delete or supersede the owner, opens the gate, and compares what
 * the rest of the coroutine appended with what LogCapture caught. markingTheEnd wraps each
 * detached task so the test can wait until the whole chain is over, however it ended.
 */
#include "platform/DescribedError.h"
#include "platform/GuardedTask.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPromise>
#include <QTest>
#include <memory>
#include <stdexcept>

// The data columns carry exceptions, so QTest needs std::exception_ptr registered as a metatype.
Q_DECLARE_METATYPE(std::exception_ptr)

Q_LOGGING_CATEGORY(lcGuardTest, "talvori.guardtest", QtWarningMsg)

namespace {

// describeError reads description(), which yields the "Work failed: the gate broke" lines that the
// rows expect.
struct BrokenGate : DescribedError {
    QString description() const override { return QStringLiteral("the gate broke"); }
};

// What the guarded helpers write while a test runs.
struct LogCapture {
    // Static because the handler is a captureless lambda, which cannot reach an instance. It is
    // cleared in each constructor so that lines from an earlier test do not leak in.
    inline static QStringList lines;
    QtMessageHandler previous;

    LogCapture()
    {
        lines.clear();
        // Only warnings in the test category are kept. Every other message is dropped rather than
        // handed to the previous handler.
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (type == QtWarningMsg && qstrcmp(context.category, "talvori.guardtest") == 0)
                    lines.append(text);
            });
    }
    // The previous handler comes back only here, so a capture must outlive both the detach and the
    // wait for its end.
    ~LogCapture() { qInstallMessageHandler(previous); }
};

// Something a coroutine waits for: it answers when the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }

    QCoro::Task<int> answer(std::exception_ptr failure)
    {
        // A signal emitted before the coroutine reaches this await would be missed. The tests
        // therefore check that the task is still waiting before they call open().
        co_await qCoro(this, &Gate::opened);
        if (failure)
            std::rethrow_exception(failure);
        // With no failure the answer is 7, the value that the ranOn rows expect.
        co_return 7;
    }

    // The same without a result.
    QCoro::Task<void> pass(std::exception_ptr failure)
    {
        co_await qCoro(this, &Gate::opened);
        if (failure)
            std::rethrow_exception(failure);
    }

    // A result that cannot be copied: settled() hands it on without a copy.
    QCoro::Task<std::unique_ptr<int>> parcel(std::exception_ptr failure)
    {
        co_await qCoro(this, &Gate::opened);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::make_unique<int>(7);
    }

Q_SIGNALS:
    void opened();
};

// An object with work of its own, written in the program's idiom: everything after the wait
// touches the object.
class Worker : public QObject {
public:
    explicit Worker(QList<int>& results) : m_results(results) {}

    // Awaited may be a QCoro task or a QFuture. Everything after the await touches this object, so
    // it must not run once the worker is deleted.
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

// How a settled task ended, as a test reads it.
QString seen(const std::exception_ptr& failure, const QString& success)
{
    if (isCancellation(failure))
        return QStringLiteral("cancelled");
    if (failure)
        return QStringLiteral("failed: ") + describeError(failure);
    return success;
}

// Goes on after a failure of what it waits for: it waits through settled().
class Settler : public QObject {
public:
    explicit Settler(QStringList& seen) : m_seen(seen) {}

    QCoro::Task<void> work(QCoro::Task<std::unique_ptr<int>> task)
    {
        const Settled<std::unique_ptr<int>> outcome = co_await whileAlive(this, settled(std::move(task)));
        // value is checked and then dereferenced twice, once for the holder and once for the
        // unique_ptr.
        m_seen.append(seen(outcome.failure, outcome.value ? QString::number(**outcome.value) : QString()));
    }

    QCoro::Task<void> work(QCoro::Task<void> task)
    {
        // Failures arrive in outcome.failure instead of being thrown. whileAlive still ends the
        // rest if the settler is gone.
        const Settled<void> outcome = co_await whileAlive(this, settled(std::move(task)));
        m_seen.append(seen(outcome.failure, QStringLiteral("done")));
    }

private:
    QStringList& m_seen;
};

// Work that a newer run supersedes while the object lives.
class Runner : public QObject {
public:
    Runner(QList<int>& results, bool& asked) : m_results(results), m_asked(asked) {}

    QCoro::Task<void> work(QCoro::Task<int> task)
    {
        // Each call takes a new run number. For example, the first call gets run 1, and
        // supersede() moves m_run to 2, so that call's predicate returns false when the await
        // resumes.
        const quint64 run = ++m_run;
        // Binds straight to the test's flag, so marking the predicate as asked does not go through
        // a Runner member.
        bool& asked = m_asked;
        const auto current = [this, run, &asked] {
            asked = true;
            return m_run == run;
        };
        const int value = co_await whileAlive(this, current, std::move(task));
        m_results.append(value);
    }

    void supersede() { ++m_run; }

private:
    QList<int>& m_results;
    bool& m_asked;
    quint64 m_run = 0;
};

// Awaits task and sets `ended` once it is over, whichever way it ends.
QCoro::Task<void> markingTheEnd(QCoro::Task<void> task, bool* ended)
{
    // The destructor runs whenever the coroutine frame goes: after a return, a throw, or when
    // whileAlive ends the rest. That makes ended true on every path.
    struct Mark {
        bool* ended;
        ~Mark() { *ended = true; }
    } mark{ended};
    co_await std::move(task);
}

QCoro::Task<void> throwing(std::exception_ptr error)
{
    // There is no suspension point here, so the failure is already stored when detach receives the
    // task. This lets the test compare the log straight away.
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
    void settledTellsAFailureApartFromTheOwnersGoing_data();
    void settledTellsAFailureApartFromTheOwnersGoing();
    void whileAliveEndsTheRestOnceSuperseded_data();
    void whileAliveEndsTheRestOnceSuperseded();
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
    // The exception passes through whileAlive and markingTheEnd, so the rest never appends and
    // detach logs the failure.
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
    // start() puts the promise into its running state before its future is awaited.
    QPromise<int> promise;
    bool ended = false;
    auto* worker = new Worker(reached);
    if (future) {
        promise.start();
        detach(markingTheEnd(worker->work(promise.future()), &ended), lcGuardTest, "Work");
    } else {
        detach(markingTheEnd(worker->work(gate.answer(failure)), &ended), lcGuardTest, "Work");
    }
    // The task must be suspended at its await before the owner goes. Otherwise the deletion would
    // test nothing.
    QVERIFY(!ended); // waiting
    if (ownerGoes)
        delete worker;

    if (future) {
        // Adding the result and finishing resumes the await with 7.
        promise.addResult(7);
        promise.finish();
    } else {
        gate.open();
    }
    // The resumption may come through the event loop, and QTRY_VERIFY keeps the loop spinning
    // until then.
    QTRY_VERIFY(ended);
    QCOMPARE(reached, results);
    QCOMPARE(log.lines, logged);
    // In the owner-gone rows the worker is already deleted, so it is deleted here only in the
    // other rows.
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
    // An int has no message, so only the bare prefix is logged.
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

// Picks parcel(), which yields a move-only value, or pass(), which yields none.
enum class Result { value, none };
Q_DECLARE_METATYPE(Result)

void TestGuardedTask::settledTellsAFailureApartFromTheOwnersGoing_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<std::exception_ptr>("thrown");
    QTest::addColumn<bool>("ownerGoes");
    QTest::addColumn<QStringList>("seen");

    const std::exception_ptr nothing;
    const auto broken = std::make_exception_ptr(BrokenGate());
    const auto cancelled = std::make_exception_ptr(CancellationError());
    const QString failed = QStringLiteral("failed: the gate broke");
    QTest::newRow("value") << Result::value << nothing << false << QStringList{QStringLiteral("7")};
    QTest::newRow("failure") << Result::value << broken << false << QStringList{failed};
    // The task's own cancellation, not the owner's going: the rest runs.
    QTest::newRow("cancellation") << Result::value << cancelled << false
                                  << QStringList{QStringLiteral("cancelled")};
    QTest::newRow("owner gone") << Result::value << nothing << true << QStringList();
    QTest::newRow("owner gone, the task throws") << Result::value << broken << true << QStringList();
    QTest::newRow("no value") << Result::none << nothing << false << QStringList{QStringLiteral("done")};
    QTest::newRow("no value, failure") << Result::none << broken << false << QStringList{failed};
    QTest::newRow("no value, owner gone") << Result::none << nothing << true << QStringList();
}

void TestGuardedTask::settledTellsAFailureApartFromTheOwnersGoing()
{
    QFETCH(Result, result);
    QFETCH(std::exception_ptr, thrown);
    QFETCH(bool, ownerGoes);
    QFETCH(QStringList, seen);
    const LogCapture log;

    QStringList reached;
    Gate gate;
    bool ended = false;
    auto* settler = new Settler(reached);
    if (result == Result::value)
        detach(markingTheEnd(settler->work(gate.parcel(thrown)), &ended), lcGuardTest, "Work");
    else
        detach(markingTheEnd(settler->work(gate.pass(thrown)), &ended), lcGuardTest, "Work");
    QVERIFY(!ended); // waiting
    if (ownerGoes)
        delete settler;

    gate.open();
    QTRY_VERIFY(ended);
    QCOMPARE(reached, seen);
    // settled() absorbs the failure, so detach has nothing to log even in the failure rows.
    QCOMPARE(log.lines, QStringList()); // a settled task throws nothing
    if (!ownerGoes)
        delete settler;
}

void TestGuardedTask::whileAliveEndsTheRestOnceSuperseded_data()
{
    QTest::addColumn<bool>("superseded");
    QTest::addColumn<bool>("ownerGoes");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<bool>("asked");

    const QList<int> ranOn{7};
    const QList<int> stopped;
    const QStringList nothing;
    QTest::newRow("current") << false << false << false << ranOn << nothing << true;
    QTest::newRow("current, the task throws")
        << false << false << true << stopped << QStringList{QStringLiteral("Work failed: the gate broke")}
        << true;
    QTest::newRow("superseded") << true << false << false << stopped << nothing << true;
    // What the task threw no longer concerns anybody.
    QTest::newRow("superseded, the task throws") << true << false << true << stopped << nothing << true;
    // The predicate may use the owner: it is not asked once the owner is gone.
    QTest::newRow("owner gone") << false << true << false << stopped << nothing << false;
}

void TestGuardedTask::whileAliveEndsTheRestOnceSuperseded()
{
    QFETCH(bool, superseded);
    QFETCH(bool, ownerGoes);
    QFETCH(bool, fails);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, logged);
    QFETCH(bool, asked);
    const LogCapture log;
    const std::exception_ptr failure = fails ? std::make_exception_ptr(BrokenGate()) : nullptr;

    QList<int> reached;
    bool predicateAsked = false;
    Gate gate;
    bool ended = false;
    auto* runner = new Runner(reached, predicateAsked);
    detach(markingTheEnd(runner->work(gate.answer(failure)), &ended), lcGuardTest, "Work");
    QVERIFY(!ended); // waiting
    // Superseding before the gate opens makes the predicate false at resumption, so the rest is
    // skipped and any exception is dropped.
    if (superseded)
        runner->supersede();
    if (ownerGoes)
        delete runner;

    gate.open();
    QTRY_VERIFY(ended);
    // In the owner-gone row, predicateAsked must stay false: the owner check comes first, so a
    // predicate that uses the owner is never called.
    QCOMPARE(reached, results);
    QCOMPARE(log.lines, logged);
    QCOMPARE(predicateAsked, asked);
    if (!ownerGoes)
        delete runner;
}

// Signals and coroutine resumption need only a core event loop, so no GUI application is created.
QTEST_GUILESS_MAIN(TestGuardedTask)
#include "tst_guarded_task.moc"
