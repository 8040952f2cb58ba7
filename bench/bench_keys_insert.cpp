// insert(text:) from its call to the paste chord being posted, without the fixed 100 ms pause:
// the clipboard snapshot (of another program's clipboard with three formats), putting the text,
// and posting the chord through XTest. Reports the median of many runs, once with the snapshot
// taken in the call and once prepared ahead (as the dictation flow does while the service works).
//   bench_keys_insert --owner   (internal) the other program: owns the clipboard, has the focus
#include "FakeFocusedTextReader.h"
#include "ManualClock.h"
#include "foundation/TextInserter.h"
#include "platform/KeySynthesizer.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SyntheticKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

int runOwner(QApplication& app)
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    auto takeClipboard = [] {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), "previous words");
        data->setData(QStringLiteral("text/html"), "<b>previous words</b>");
        data->setData(QStringLiteral("application/x-talvori-bench"), QByteArray(512, 'x'));
        QGuiApplication::clipboard()->setMimeData(data);
        std::puts("OK");
        std::fflush(stdout);
    };
    takeClipboard();
    // Each byte on stdin: take the clipboard back (the insertion's restore made the bench its owner).
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
        else
            takeClipboard();
    });
    return app.exec();
}

// Times the chord inside the real synthesizer.
class TimedSynthesizer : public KeySynthesizer {
public:
    explicit TimedSynthesizer(KeySynthesizer& real) : m_real(real) {}
    Target focusedTarget() override { return m_real.focusedTarget(); }
    bool focusedWindowOwnsPrimarySelection() override { return m_real.focusedWindowOwnsPrimarySelection(); }
    using KeySynthesizer::postChord;
    bool postChord(Chord chord, Target target) override
    {
        const bool ok = m_real.postChord(chord, target);
        postedAt = timer.nsecsElapsed();
        return ok;
    }
    QElapsedTimer timer;
    qint64 postedAt = 0;

private:
    KeySynthesizer& m_real;
};

QCoro::Task<void> runInsert(TextInserter& inserter, bool& done)
{
    co_await inserter.insert(QStringLiteral("dictated text"));
    done = true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--owner")))
        return runOwner(app);

    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--owner")});
    if (!owner.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_keys_insert: the clipboard owner did not start\n");
        return 1;
    }
    QTest::qWait(300);

    ManualClock clock; // the fixed pauses pass at once
    X11SyntheticKeys synthetic(clock);
    X11KeySynthesizer real(&synthetic);
    TimedSynthesizer keys(real);
    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    FakeFocusedTextReader focusedText; // no readable field: the paste is not watched
    X11ActiveWindow active;
    TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);
    const auto run = [&](bool prepared, std::vector<qint64>& samples) {
        for (int i = 0; i < 200; ++i) {
            if (prepared) {
                inserter.prepareInsertion();
                QCoreApplication::processEvents(); // the snapshot is taken here, off the timed path
            }
            bool done = false;
            keys.timer.start();
            auto task = runInsert(inserter, done); // runs to its 100 ms pause
            const qint64 beforePause = keys.timer.nsecsElapsed();
            keys.timer.start();
            clock.advance(TextInserter::pasteDelay); // resumes and posts the chord
            samples.push_back(beforePause + keys.postedAt);
            if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
                std::printf("before pause %lld us, chord %lld us\n", beforePause / 1000,
                            keys.postedAt / 1000);
            clock.advance(TextInserter::restoreDelay);
            if (!done) {
                std::fprintf(stderr, "bench_keys_insert: an insertion did not finish\n");
                return false;
            }
            // The restore made us the owner; the other program takes it back for the next run.
            owner.readAll();
            owner.write("s");
            if (!QTest::qWaitFor([&] { return owner.canReadLine(); }, 5000)) {
                std::fprintf(stderr, "bench_keys_insert: the clipboard owner stopped answering\n");
                return false;
            }
            // The chord's key release is held 50 ms in the server, and so is our connection: let it
            // pass, as it always has in use (insertions are at least 0.8 s apart).
            QTest::qWait(60);
        }
        std::sort(samples.begin(), samples.end());
        return true;
    };
    std::vector<qint64> inCall, ahead;
    if (!run(false, inCall) || !run(true, ahead))
        return 1;
    const auto ms = [](const std::vector<qint64>& v, double q) {
        return double(v[size_t(q * double(v.size() - 1) + 0.5)]) / 1e6;
    };
    std::printf("bench_keys_insert: insert(text:) call -> paste chord posted, without pauses, %zu runs each\n"
                "  clipboard read in the call:  median %.2f ms, p90 %.2f ms\n"
                "  clipboard read ahead:        median %.2f ms, p90 %.2f ms\n",
                inCall.size(), ms(inCall, 0.5), ms(inCall, 0.9), ms(ahead, 0.5), ms(ahead, 0.9));
    std::printf(
        "RESULT\tinsert call -> paste chord, own time (clipboard read ahead)\tmedian %.2f ms, p90 %.2f ms, "
        "N=%zu\t<= 10 ms with the rest of stop -> paste\tread in the call: median %.2f ms\n",
        ms(ahead, 0.5), ms(ahead, 0.9), ahead.size(), ms(inCall, 0.5));
    owner.closeWriteChannel();
    owner.waitForFinished(3000);
    return 0;
}
