// CPU time the floating panel costs during one dictation: a scripted 3 s recording with a
// speech-like level, a short processing with its progress steps and the 0.5 s delayed hide, run
// on a real X server with the real panel, state, settings and recorder (the microphone plays the
// script). Each case runs several times after a warm-up; the figures are the process's own CPU
// time (getrusage, user + system) per dictation and the paint events it took (with BENCH_PAINTS
// set also by widget class, with the timer events by receiver and the wake-ups by thread; with
// BENCH_PHASES set split into the stretches of the dictation). Runs inside the
// desktop session:
//   scripts/desktop-session build/bench/bench_panel_cpu [runs] [pill|card]
#include "PanelFixture.h"
#include "ProcessMeasures.h"
#include "X11PanelPlatform.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMap>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <QtMath>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Usage {
    double userMs = 0;
    double systemMs = 0;
    long wakeups = 0; // voluntary context switches: each time the process slept and woke
};

Usage usage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {ms(u.ru_utime), ms(u.ru_stime), u.ru_nvcsw};
}

// The GUI thread's own CPU time and wake-ups, for a stretch within a dictation.
Usage threadUsage()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {ms(u.ru_utime), ms(u.ru_stime), u.ru_nvcsw};
}

// Each thread's wake-ups (voluntary context switches) by thread name.
QMap<QString, long> threadWakeups()
{
    QMap<QString, long> byName;
    for (const ProcessMeasures::ThreadReading& thread : ProcessMeasures::readThreads(getpid()))
        byName[thread.name] += long(thread.voluntarySwitches);
    return byName;
}

// The stretches of a dictation the figures are split into (BENCH_PHASES set): each gets the
// process's and the GUI thread's CPU time, the wake-ups and the paint events it took.
constexpr const char* kPhaseNames[] = {
    "start, before the show", "show -> first frame", "recording", "processing",
    "result, until the hide", "hide and after"};
constexpr int kPhaseCount = int(std::size(kPhaseNames));
struct PhaseCost {
    double processMs = 0;
    double guiMs = 0;
    double wakeups = 0;
    double paints = 0;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// Counts the paint events of every widget of the process.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Set by the first paint of a widget of the window watched (none: nothing watched).
    const QWidget* watchedWindow = nullptr;
    // Whether timer events are tallied too (BENCH_PAINTS set).
    bool countTimers = false;
    bool windowPainted = false;
    // Paint events by widget class, over the last dictation.
    QMap<QString, int> byClass;
    // Timer events by the receiver's class (and its parent's), over the last dictation.
    QMap<QString, int> timersByClass;
    // Wake-ups by thread name, over the last dictation.
    QMap<QString, long> wakeupsByThread;
    // Each phase's cost, one entry per dictation measured.
    std::vector<PhaseCost> phases[kPhaseCount];

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == watchedWindow)
                windowPainted = true;
            ++byClass[QString::fromLatin1(watched->metaObject()->className())];
        } else if (event->type() == QEvent::Timer && countTimers) {
            const QObject* parent = watched->parent();
            ++timersByClass[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char('/') +
                            QString::fromLatin1(parent ? parent->metaObject()->className() : "-")];
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop for a while, as the program's own loop runs: asleep until something is due.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

enum class Panel { off, pill, card };

class Bench : private PanelFixture<X11PanelPlatform> {
public:
    Bench() { buildFixture(); }
    ~Bench() { tearDownFixture(); }

    // One dictation; returns the CPU time and the wake-ups it took, and in *toFirstFrame the GUI
    // thread's from the show to the end of the panel's first frame.
    Usage dictation(Panel panel, PaintCounter& counter, int* paints, Usage* toFirstFrame)
    {
        QRandomGenerator random(7); // the same "speech" every run
        settings->setShowFloatingWindow(panel != Panel::off);
        counter.paints = 0;
        counter.byClass.clear();
        counter.timersByClass.clear();
        const Usage before = usage();
        const QMap<QString, long> threadsBefore = threadWakeups();
        // The end of one phase is the start of the next.
        PhaseCost phaseCosts[kPhaseCount];
        Usage phaseProcess = before;
        Usage phaseGui = threadUsage();
        int phasePaints = counter.paints;
        const auto endPhase = [&](int phase) {
            const Usage process = usage();
            const Usage gui = threadUsage();
            phaseCosts[phase] = {
                process.userMs + process.systemMs - phaseProcess.userMs - phaseProcess.systemMs,
                gui.userMs + gui.systemMs - phaseGui.userMs - phaseGui.systemMs,
                double(process.wakeups - phaseProcess.wakeups), double(counter.paints - phasePaints)};
            phaseProcess = process;
            phaseGui = gui;
            phasePaints = counter.paints;
        };

        // Start, as the dictation flow does it.
        recorder->startRecording();
        state->setIsRecording(true);
        state->setRecordingStartTime(clock->now());
        state->setLastError(std::nullopt);
        state->setLastNotice(std::nullopt);
        state->setPartialTranscription(QString());
        // 3 s of speech: about four syllables a second, with pauses, as the meter sees it. The
        // voice starts with the recording, whether the panel shows or not: the microphone's
        // 20 ms pieces and the voice's steps then fall in the same wake-ups in every case, and
        // the panel's show does not shift one against the other (which cost ~50 wake-ups a
        // second of the panel's case alone).
        QElapsedTimer speaking;
        speaking.start();
        QTimer voice;
        voice.setTimerType(Qt::PreciseTimer);
        QObject::connect(&voice, &QTimer::timeout, [&] {
            const double t = double(speaking.elapsed()) / 1000.0;
            const double syllable = std::pow(std::abs(std::sin(M_PI * 4.0 * t)), 0.6);
            const double pause = std::fmod(t, 1.5) > 1.2 ? 0.1 : 1.0;
            const double noise = random.generateDouble() * 6.0;
            capture->average = float(-55.0 + 45.0 * syllable * pause + noise);
            capture->peak = capture->average + 6.0f;
        });
        voice.start(20);
        endPhase(0);
        if (panel != Panel::off) {
            const Usage beforeShow = threadUsage();
            counter.watchedWindow = manager->panel();
            counter.windowPainted = false;
            manager->show(*state);
            if (panel == Panel::card)
                manager->view()->toggleExpanded();
            // The first frame: drawn within the dispatch of the event that painted it.
            counter.watchedWindow = manager->panel();
            QElapsedTimer waited;
            waited.start();
            while (!counter.windowPainted && waited.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            counter.watchedWindow = nullptr;
            const Usage afterFrame = threadUsage();
            *toFirstFrame = {afterFrame.userMs - beforeShow.userMs, afterFrame.systemMs - beforeShow.systemMs,
                             afterFrame.wakeups - beforeShow.wakeups};
        }

        endPhase(1);
        runFor(3000);
        voice.stop();
        endPhase(2);

        // Stop and process: the recognition answers at once; its progress steps, then the paste.
        recorder->stopRecording();
        state->setIsRecording(false);
        state->setRecordingStartTime(std::nullopt);
        state->setIsProcessing(true);
        state->setProcessingProgress(0);
        state->setProcessingStage(QStringLiteral("Thinking..."));
        state->setProcessingProgress(0.3);
        runFor(60);
        state->setProcessingProgress(0.7);
        runFor(20);
        state->setProcessingProgress(0.9);
        runFor(120); // the paste's pause
        endPhase(3);
        state->setIsProcessing(false);
        state->setProcessingStage(QString());
        state->setProcessingProgress(0);
        // The delayed hide.
        runFor(500);
        endPhase(4);
        if (panel != Panel::off)
            manager->hide();
        runFor(100);
        endPhase(5);
        for (int i = 0; i < kPhaseCount; ++i)
            counter.phases[i].push_back(phaseCosts[i]);

        *paints = counter.paints;
        const Usage after = usage();
        counter.wakeupsByThread = threadWakeups();
        for (auto it = threadsBefore.cbegin(); it != threadsBefore.cend(); ++it)
            counter.wakeupsByThread[it.key()] -= it.value();
        return {after.userMs - before.userMs, after.systemMs - before.systemMs,
                after.wakeups - before.wakeups};
    }

    // A dictation after the warm-up (a profiler can collect these alone: "*measuredDictation*").
    Q_NEVER_INLINE Usage measuredDictation(Panel panel, PaintCounter& counter, int* paints,
                                           Usage* toFirstFrame)
    {
        return dictation(panel, counter, paints, toFirstFrame);
    }

    void prepare()
    {
        microphone->current = MicrophoneAccess::Status::authorized;
        recorder->checkPermission();
        settings->setFloatingWindowPosition(FloatingWindowPosition::bottomRight);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_panel_cpu runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    // An optional second argument runs only the cases whose name holds it ("pill", "card").
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    PaintCounter counter;
    counter.countTimers = qEnvironmentVariableIsSet("BENCH_PAINTS");
    app.installEventFilter(&counter);
    Bench bench;
    bench.prepare();

    printf("bench_panel_cpu: CPU time of the process per 3 s dictation (median of %d runs)\n", runs);
    struct Case {
        const char* name;
        Panel panel;
    };
    double offMedian = 0;
    for (const Case& c : {Case{"panel off", Panel::off}, Case{"panel on, pill", Panel::pill},
                          Case{"panel on, card open", Panel::card}}) {
        if (!only.isEmpty() && c.panel != Panel::off && !QString::fromLatin1(c.name).contains(only))
            continue;
        int paints = 0;
        Usage shown;
        bench.dictation(c.panel, counter, &paints, &shown); // warm-up: the panel is built, fonts are loaded
        for (auto& phase : counter.phases)
            phase.clear();
        std::vector<double> cpu, user, system, wakeups, paintCounts, showCpu, showWakeups;
        for (int i = 0; i < runs; ++i) {
            const Usage u = bench.measuredDictation(c.panel, counter, &paints, &shown);
            cpu.push_back(u.userMs + u.systemMs);
            user.push_back(u.userMs);
            system.push_back(u.systemMs);
            wakeups.push_back(double(u.wakeups));
            paintCounts.push_back(paints);
            showCpu.push_back(shown.userMs + shown.systemMs);
            showWakeups.push_back(double(shown.wakeups));
        }
        const double median = percentile(cpu, 0.5);
        if (c.panel == Panel::off)
            offMedian = median;
        printf("  %-20s CPU median %6.1f ms (min %6.1f, max %6.1f; user %5.1f, system %5.1f)  panel's share "
               "%6.1f ms  wake-ups %4.0f  paint events %5.0f\n",
               c.name, median, percentile(cpu, 0), percentile(cpu, 1), percentile(user, 0.5),
               percentile(system, 0.5), median - offMedian, percentile(wakeups, 0.5),
               percentile(paintCounts, 0.5));
        if (c.panel != Panel::off)
            printf("    show -> first frame drawn (GUI thread): CPU median %.1f ms (min %.1f, max %.1f), "
                   "wake-ups "
                   "%.0f\n",
                   percentile(showCpu, 0.5), percentile(showCpu, 0), percentile(showCpu, 1),
                   percentile(showWakeups, 0.5));
        if (c.panel == Panel::pill) {
            printf("RESULT\tpanel CPU per dictation (3 s scripted, pill)\tmedian %.1f ms, p90 %.1f ms, N=%d\t"
                   "<= 100 ms with the panel\tpanel off median %.1f ms\n",
                   median, percentile(cpu, 0.9), runs, offMedian);
        }
        if (qEnvironmentVariableIsSet("BENCH_PHASES")) {
            printf("    by phase (medians): process CPU / GUI thread CPU ms, wake-ups, paint events\n");
            for (int i = 0; i < kPhaseCount; ++i) {
                std::vector<double> process, gui, wakes, painted;
                for (const PhaseCost& cost : counter.phases[i]) {
                    process.push_back(cost.processMs);
                    gui.push_back(cost.guiMs);
                    wakes.push_back(cost.wakeups);
                    painted.push_back(cost.paints);
                }
                printf("      %-24s %6.1f / %6.1f ms  %5.0f  %4.0f\n", kPhaseNames[i],
                       percentile(process, 0.5), percentile(gui, 0.5), percentile(wakes, 0.5),
                       percentile(painted, 0.5));
            }
        }
        // What repainted in the last run, by widget class.
        if (qEnvironmentVariableIsSet("BENCH_PAINTS")) {
            for (auto it = counter.byClass.cbegin(); it != counter.byClass.cend(); ++it)
                printf("      %-28s %5d\n", qPrintable(it.key()), it.value());
            printf("    wake-ups by thread:\n");
            for (auto it = counter.wakeupsByThread.cbegin(); it != counter.wakeupsByThread.cend(); ++it)
                printf("      %-40s %5ld\n", qPrintable(it.key()), it.value());
            printf("    timer events by receiver/parent class:\n");
            for (auto it = counter.timersByClass.cbegin(); it != counter.timersByClass.cend(); ++it)
                printf("      %-40s %5d\n", qPrintable(it.key()), it.value());
        }
        fflush(stdout);
    }
    return 0;
}
