// The user's path through the real program, timed from outside: the program as built, signed in,
// with its panel and enhancement on (their defaults), the real clipboard (holding a GTK program's
// copy before each dictation), keys and sounds, a text field in another program, and the fake
// service as a program of its own answering at once.
// Every dictation is a Control tap held like a person's (100 ms), about 4 s of speech into the
// microphone, and another tap. Seen through XInput 2 raw events (X server time):
//   stop key -> paste chord: the stop tap's release to the V of the program's Control+V; the
//   program's own share of it leaves out the deliberate paste pause and the time the service
//   itself spent on the requests of that stretch (from each request's last read to the last byte
//   of its reply, as the service measured it);
// seen from the sound server (pactl subscribe, our own clock):
//   start key -> recording live: the start tap's release to the program's new recording stream;
// and the program's own CPU time and resident memory per dictation (from /proc).
// The same again with the panel off shows what the panel costs.
// Runs inside the desktop session (bench/run does that). Arguments: how many dictations with the
// panel on (50) and off (20).
#include "ProcessMeasures.h"
#include "TalvoriSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const QString recognised = QStringLiteral("Text from the stand-in service");
// The program's deliberate pause between putting the text on the clipboard and the paste chord.
constexpr double pastePauseMs = 100;

struct Stats {
    double median = 0, p90 = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[size_t(q * double(v.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.9), v.front(), v.back()};
}

// CPU time of the whole process (threads that have ended included), in milliseconds: the
// kernel's process CPU clock, in nanoseconds rather than /proc's 10 ms ticks.
double cpuMs(qint64 pid)
{
    clockid_t clock = 0;
    timespec time{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &time) != 0)
        return -1;
    return double(time.tv_sec) * 1000.0 + double(time.tv_nsec) / 1e6;
}

using ProcessMeasures::rssMiB;

// Run time and wake-ups (voluntary context switches) of the process's threads, summed by thread
// name: which of them a dictation costs. A thread that ends between two readings loses its share.
struct ThreadCost {
    double runMs = 0;
    qint64 wakeups = 0;
};
using ThreadCosts = QMap<QString, ThreadCost>;

ThreadCosts threadCosts(qint64 pid)
{
    ThreadCosts costs;
    for (const ProcessMeasures::ThreadReading& thread : ProcessMeasures::readThreads(pid)) {
        ThreadCost& cost = costs[thread.name];
        cost.runMs += double(thread.runNs) / 1e6;
        cost.wakeups += thread.voluntarySwitches;
    }
    return costs;
}

// Adds what each thread took between two readings.
void addThreadCosts(ThreadCosts& sum, const ThreadCosts& before, const ThreadCosts& after)
{
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const ThreadCost start = before.value(it.key());
        ThreadCost& total = sum[it.key()];
        total.runMs += std::max(0.0, it.value().runMs - start.runMs);
        total.wakeups += std::max<qint64>(0, it.value().wakeups - start.wakeups);
    }
}

// "name 12.3 ms / 45 wake-ups, ..." per dictation, the costliest thread first.
QString threadCostLine(const ThreadCosts& sum, int dictations)
{
    QList<std::pair<QString, ThreadCost>> rows;
    for (auto it = sum.cbegin(); it != sum.cend(); ++it)
        if (it.value().runMs >= 0.05 * dictations)
            rows.append({it.key(), it.value()});
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.runMs > b.second.runMs; });
    QStringList parts;
    for (const auto& [name, cost] : rows)
        parts.append(QStringLiteral("%1 %2 ms / %3 wake-ups")
                         .arg(name)
                         .arg(cost.runMs / dictations, 0, 'f', 1)
                         .arg(double(cost.wakeups) / dictations, 0, 'f', 0));
    return parts.join(QStringLiteral(", "));
}

// Every key press and release on the display, as XInput 2 raw events with the server's time.
class KeyWatch : public QObject {
public:
    struct Key {
        int keycode;
        bool press;
        unsigned long serverMs;
    };

    explicit KeyWatch(QElapsedTimer& clock) : m_clock(clock) {}
    ~KeyWatch() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool start()
    {
        m_display = XOpenDisplay(nullptr);
        int opcode = 0, event = 0, error = 0;
        if (!m_display || !XQueryExtension(m_display, "XInputExtension", &opcode, &event, &error))
            return false;
        m_opcode = opcode;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XFlush(m_display);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
        control = XKeysymToKeycode(m_display, XK_Control_L);
        v = XKeysymToKeycode(m_display, XK_v);
        return control && v;
    }

    // A tap of Control_L through XTest, held as long as a person holds it; our time of the
    // release, once it has been handed to the X server.
    qint64 tapControl(int holdMs = 100)
    {
        XTestFakeKeyEvent(m_display, control, True, CurrentTime);
        XFlush(m_display);
        QTest::qWait(holdMs);
        XTestFakeKeyEvent(m_display, control, False, CurrentTime);
        XSync(m_display, False);
        return m_clock.nsecsElapsed();
    }

    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_opcode ||
                !XGetEventData(m_display, cookie))
                continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            keys.push_back({raw->detail, cookie->evtype == XI_RawKeyPress, raw->time});
            XFreeEventData(m_display, cookie);
        }
    }

    // The first key after index `from` that matches; nullptr when none (yet).
    const Key* find(size_t from, int keycode, bool press)
    {
        drain(); // Xlib may hold events it read meanwhile, which the socket no longer announces
        for (size_t i = from; i < keys.size(); ++i)
            if (keys[i].keycode == keycode && keys[i].press == press)
                return &keys[i];
        return nullptr;
    }

    std::vector<Key> keys;
    int control = 0;
    int v = 0;

private:
    QElapsedTimer& m_clock;
    Display* m_display = nullptr;
    int m_opcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The sound server's events as they arrive: a new recording stream is the recording going live.
class StreamWatch : public QObject {
public:
    explicit StreamWatch(QElapsedTimer& clock) : m_clock(clock) {}
    ~StreamWatch() override
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool start()
    {
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            while (m_process.canReadLine())
                if (m_process.readLine().contains("'new' on source-output"))
                    newStreams.push_back(m_clock.nsecsElapsed());
        });
        // Line-buffered, so each event is read when it happens.
        m_process.start(QStringLiteral("stdbuf"),
                        {QStringLiteral("-oL"), QStringLiteral("pactl"), QStringLiteral("subscribe")});
        return m_process.waitForStarted(5000);
    }
    std::vector<qint64> newStreams;

private:
    QElapsedTimer& m_clock;
    QProcess m_process;
};

// What one run of dictations measured.
struct Run {
    // stopToPaste: as seen; ownStopToPaste: the same less the service's time, for the dictations
    // whose every request on the way has its service time (serviceMs: that time).
    std::vector<double> stopToPaste, ownStopToPaste, serviceMs, startToLive, cpuPerDictation;
    // Each thread's share of the dictations, summed over them.
    ThreadCosts threads;
    double cpuMean = 0, rssFirst = 0, rssLast = 0;
    bool ok = false;
};

// The user's copy in a GTK program, which the program keeps for them around each paste.
class GtkClipboard {
public:
    bool start()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {qEnvironmentVariable("TALVORI_SOURCE_DIR", QStringLiteral(TALVORI_SOURCE_DIR)) +
                         QStringLiteral("/tests/platform/gtk_clipboard.py")});
        return QTest::qWaitFor([&] { return m_process.canReadLine() && m_process.readLine() == "READY\n"; },
                               10000);
    }
    ~GtkClipboard()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool copy(const QString& text)
    {
        m_process.write("own " + text.toUtf8().toHex() + '\n');
        return QTest::qWaitFor([&] { return m_process.canReadLine() && m_process.readLine() == "OK\n"; },
                               5000);
    }

private:
    QProcess m_process;
};

// The service's own time with these requests in milliseconds, as it measured it: from the read
// that completed each request to the last byte of its reply handed to the socket. None when a
// request on the way has no such time or none was made (nothing to subtract honestly).
std::optional<double> serviceTime(const QList<QList<QJsonObject>>& requestLists)
{
    double us = 0;
    int count = 0;
    for (const QList<QJsonObject>& requests : requestLists)
        for (const QJsonObject& request : requests) {
            const double received = request.value(QStringLiteral("receivedAtUs")).toDouble();
            const double answered = request.value(QStringLiteral("answeredAtUs")).toDouble();
            if (received <= 0 || answered < received)
                return std::nullopt;
            us += answered - received;
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    return us / 1000.0;
}

// Starts the program signed in with the panel on or off, and times `dictations` dictations after
// one that is not counted (it opens the connections and warms the caches).
Run dictate(TalvoriSession& session, const QString& speech, bool panel, int dictations)
{
    Run run;
    // Enhancement on, as it is by default.
    const QJsonObject defaults{{"show_floating_window", panel}, {"enhancement_enabled", true}};
    if (!session.writeDefaults(defaults) || !session.startTalvori() ||
        !TalvoriSession::waitForWindow(QStringLiteral("声笺")) ||
        !QTest::qWaitFor([&] { return !session.requests("GET", "/api/me/preferences").isEmpty(); }, 20000) ||
        !session.focusField()) {
        fprintf(stderr, "could not start the program: %s\n", qPrintable(session.talvoriOutput()));
        return run;
    }
    const qint64 pid = session.talvoriPid();

    GtkClipboard gtk;
    if (!gtk.start()) {
        fprintf(stderr, "the GTK clipboard helper did not start\n");
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    KeyWatch keys(clock);
    StreamWatch streams(clock);
    if (!keys.start() || !streams.start()) {
        fprintf(stderr, "cannot watch the keys or the sound server\n");
        return run;
    }
    QTest::qWait(2000); // start-up settles

    double cpuBefore = 0;
    for (int i = 0; i <= dictations; ++i) {
        session.clearField();
        if (!gtk.copy(QStringLiteral("Something the user copied, number %1").arg(i))) {
            fprintf(stderr, "dictation %d: the GTK program could not copy\n", i);
            return run;
        }
        QTest::qWait(900); // past the panel's hide and the tap suppression of the last dictation
        if (i == 1) {
            cpuBefore = cpuMs(pid);
            run.rssFirst = rssMiB(pid);
        }
        const double cpuAtStart = cpuMs(pid);
        const ThreadCosts threadsAtStart = threadCosts(pid);

        const size_t startIndex = keys.keys.size();
        const size_t streamIndex = streams.newStreams.size();
        const qint64 startReleased = keys.tapControl();
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"), speech});
        if (!QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000)) {
            fprintf(stderr, "dictation %d: the speech did not play\n", i);
            return run;
        }
        const KeyWatch::Key* startUp = keys.find(startIndex, keys.control, false);

        const size_t stopIndex = keys.keys.size();
        const qsizetype transcribedBefore = session.requests("POST", "/api/asr/transcribe").size();
        const qsizetype enhancedBefore = session.requests("POST", "/api/llm/enhance").size();
        keys.tapControl();
        if (!QTest::qWaitFor(
                [&] { return keys.find(stopIndex, keys.v, true) && session.fieldText() == recognised; },
                20000)) {
            fprintf(stderr, "dictation %d did not arrive (field: %s)\n%s\n", i,
                    qPrintable(session.fieldText()), qPrintable(session.talvoriOutput()));
            return run;
        }
        const KeyWatch::Key* stopUp = keys.find(stopIndex, keys.control, false);
        const KeyWatch::Key* paste = keys.find(stopIndex, keys.v, true);
        QTest::qWait(1000); // the inserter gives the clipboard back; the panel hides
        if (i == 0)
            continue;
        if (!startUp || !stopUp || !paste) {
            fprintf(stderr, "dictation %d: a key was not seen\n", i);
            return run;
        }
        const double seen = double(paste->serverMs - stopUp->serverMs);
        run.stopToPaste.push_back(seen);
        if (const std::optional<double> service =
                serviceTime({session.requests("POST", "/api/asr/transcribe").mid(transcribedBefore),
                             session.requests("POST", "/api/llm/enhance").mid(enhancedBefore)})) {
            run.serviceMs.push_back(*service);
            run.ownStopToPaste.push_back(seen - *service);
        }
        if (streams.newStreams.size() > streamIndex)
            run.startToLive.push_back(double(streams.newStreams[streamIndex] - startReleased) / 1e6);
        run.cpuPerDictation.push_back(cpuMs(pid) - cpuAtStart);
        addThreadCosts(run.threads, threadsAtStart, threadCosts(pid));
    }
    run.cpuMean = (cpuMs(pid) - cpuBefore) / dictations;
    run.rssLast = rssMiB(pid);
    run.ok = session.stopTalvori();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // How many dictations with the panel on (50), and with it off (20; 0 leaves that run out).
    const int dictations = argc > 1 ? std::max(3, atoi(argv[1])) : 50;
    const int withoutPanel = argc > 2 ? std::max(0, atoi(argv[2])) : 20;
    if (qEnvironmentVariableIsEmpty("TALVORI_BUILD_DIR"))
        qputenv("TALVORI_BUILD_DIR",
                QString(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_flow_latency runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }

    TalvoriSession session;
    const QJsonArray routes{
        TalvoriSession::textRoute(QStringLiteral("/api/asr/transcribe"), recognised),
        TalvoriSession::textRoute(QStringLiteral("/api/llm/enhance"), recognised),
    };
    const QString speech = session.dir() + QStringLiteral("/speech.wav");
    if (!session.startService(routes) || !session.storeToken(QStringLiteral("bench-token")) ||
        !session.startTextField() ||
        QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-w"), speech,
                           QStringLiteral("This is the benchmark speaking for about three seconds, one two "
                                          "three.")}) != 0) {
        fprintf(stderr, "could not set up the session\n");
        return 1;
    }

    const Run on = dictate(session, speech, true, dictations);
    if (!on.ok)
        return 1;
    const Run off = withoutPanel > 0 ? dictate(session, speech, false, withoutPanel) : Run{};
    if (withoutPanel > 0 && !off.ok)
        return 1;

    const Stats paste = stats(on.stopToPaste);
    const Stats own = stats(on.ownStopToPaste);
    const Stats service = stats(on.serviceMs);
    const Stats live = stats(on.startToLive);
    const Stats cpu = stats(on.cpuPerDictation);
    const Stats cpuOff = stats(off.cpuPerDictation);
    const Stats pasteOff = stats(off.stopToPaste);
    printf("bench_flow_latency: the real program, panel and enhancement on, %d dictations of ~4 s\n",
           dictations);
    printf("  stop key -> paste chord     median %.0f ms, p90 %.0f ms (min %.0f, max %.0f) [X server time]\n",
           paste.median, paste.p90, paste.min, paste.max);
    printf("    beyond the %.0f ms paste pause: median %.0f ms, p90 %.0f ms\n", pastePauseMs,
           paste.median - pastePauseMs, paste.p90 - pastePauseMs);
    printf("    the service's own time (transcription + enhancement, as it measured it): median %.2f ms, "
           "p90 %.2f ms\n",
           service.median, service.p90);
    printf("    the program's own, beyond the pause and the service: median %.1f ms, p90 %.1f ms "
           "(min %.1f, max %.1f; %zu of %zu with the service's times)\n",
           own.median - pastePauseMs, own.p90 - pastePauseMs, own.min - pastePauseMs, own.max - pastePauseMs,
           on.ownStopToPaste.size(), on.stopToPaste.size());
    printf("  start key -> recording live median %.1f ms, p90 %.1f ms (%zu seen) [sound server event]\n",
           live.median, live.p90, on.startToLive.size());
    printf("  CPU per dictation           mean %.1f ms, median %.1f ms, p90 %.1f ms\n", on.cpuMean,
           cpu.median, cpu.p90);
    printf("    by thread, per dictation: %s\n", qPrintable(threadCostLine(on.threads, dictations)));
    printf("  resident memory             %.1f MiB after the first, %.1f MiB after the last: %+.1f KiB per "
           "dictation\n",
           on.rssFirst, on.rssLast, (on.rssLast - on.rssFirst) * 1024.0 / dictations);
    if (withoutPanel > 0) {
        printf(
            "  panel off, %d dictations:   CPU mean %.1f ms, median %.1f ms, p90 %.1f ms; stop key -> paste "
            "beyond the pause median %.0f ms, p90 %.0f ms\n",
            withoutPanel, off.cpuMean, cpuOff.median, cpuOff.p90, pasteOff.median - pastePauseMs,
            pasteOff.p90 - pastePauseMs);
        printf("    by thread, per dictation: %s\n", qPrintable(threadCostLine(off.threads, withoutPanel)));
    }
    printf("RESULT\tstop key -> paste chord, the program's own time beyond the %.0f ms pause and the "
           "service\tmedian %.1f ms, p90 %.1f ms, N=%zu\t<= 10 ms\t-\n",
           pastePauseMs, own.median - pastePauseMs, own.p90 - pastePauseMs, on.ownStopToPaste.size());
    printf("RESULT\tstart key -> recording live\tmedian %.1f ms, p90 %.1f ms, N=%zu\t<= 6.9 ms (keep)\t-\n",
           live.median, live.p90, on.startToLive.size());
    printf("RESULT\tCPU per dictation (~3.5 s speech), panel on\tmean %.1f ms, median %.1f ms, p90 %.1f ms, "
           "N=%zu\t<= 100 ms\t-\n",
           on.cpuMean, cpu.median, cpu.p90, on.cpuPerDictation.size());
    if (withoutPanel > 0)
        printf("RESULT\tCPU per dictation (~3.5 s speech), panel off\tmean %.1f ms, median %.1f ms, p90 %.1f "
               "ms, N=%zu\t-\t-\n",
               off.cpuMean, cpuOff.median, cpuOff.p90, off.cpuPerDictation.size());
    fflush(stdout);
    return 0;
}
