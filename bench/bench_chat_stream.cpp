// CPU time of a streamed reply in the chat window: the real window, conversation, store and
// service client, with the reply coming from the fake service on 127.0.0.1 piece by piece at a
// steady pace, as the service streams it. Two replies: 20 KB with about 35 code blocks in about
// 680 pieces, and 1 MiB of the same kind of text. Prints the process's CPU time per piece over
// the first and the last tenth of the pieces (flat when a piece costs the same at the end of a
// long reply as at its start), the whole reply's CPU time, the longest time the event loop was
// busy without a break (a stall: the window does not answer meanwhile), and how much the
// process's memory grew, and the run time of the GUI thread, of Qt's network thread and of the
// other threads meanwhile. The fake service runs as a program of its own (fake_kova_service), so
// that its timers and socket writes are not counted as the chat window's CPU time; with
// --in-process it runs inside the measured process instead (its own share then counts too, and
// it speaks plain HTTP).
// The reply comes over HTTPS, as the service sends it: the fake service gets a certificate for
// 127.0.0.1 made for this run, which this process alone trusts (it is added to the trusted
// certificates of this process's default TLS configuration; the client's checks stay as they
// are). The RESULT lines are of that run, because it is the path users take: over plain HTTP Qt
// reads the socket unbuffered and takes each chunk's size line from the kernel a byte at a time
// (about 16 system calls per piece in its network thread, against 4 over TLS, where the socket
// decrypts whole records into a buffer of its own), a path no user takes, even where its CPU time
// comes out about the same. --plain streams over plain HTTP, for comparison with earlier figures;
// it prints no RESULT lines.
// With --without-view the window is not told about the pieces (it shows the reply only when it
// ends): what is left is the cost of the transfer and the conversation. With --repaint-floor, once
// the reply is shown whole, the window repaints the reply's last line 230 times at the streaming
// frame pace with nothing changed in it, and then only wakes up as often: the cost of a frame that
// lays out no text at all, and of the wake-up alone (after the reply's own figures are taken).
// With --long-paragraphs the reply's sentences stand in paragraphs of about a dozen, ten lines and
// more, without code blocks: text added to a long paragraph costs what a short one does; it prints
// no RESULT lines.
// Runs inside the desktop session:
//   scripts/desktop-session build-release/bench/bench_chat_stream [20k|1m] [--in-process] [--without-view]
//   [--plain] [--long-paragraphs] [--repaint-floor]
#include "ChatFixture.h"
#include "LocalTlsCertificate.h"
#include "ProcessMeasures.h"
#include "chat/AssistantMessageRow.h"
#include "chat/ChatReplyTextView.h"
#include "chat/ChatWindowController.h"
#include "chat/ChatWindowView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest stretch the event loop was busy between two waits.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (!m_busy) {
                m_busy = true;
                m_since = m_clock.nsecsElapsed();
            }
        });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_busy) {
                const double ms = double(m_clock.nsecsElapsed() - m_since) / 1e6;
                if (ms > longestMs) {
                    longestMs = ms;
                    longestAt = piecesSoFar ? piecesSoFar->size() : 0;
                }
            }
            m_busy = false;
        });
        m_clock.start();
    }
    double longestMs = 0;
    // How many pieces had arrived when the longest stall ended.
    size_t longestAt = 0;
    const std::vector<double>* piecesSoFar = nullptr;

private:
    QElapsedTimer m_clock;
    bool m_busy = false;
    qint64 m_since = 0;
};

// Set by --long-paragraphs.
bool longParagraphs = false;

// A reply as a model writes one: paragraphs of Chinese and English text, and every so often a
// short code block (with `longParagraphs`, paragraphs of a dozen sentences and no code), cut into
// pieces of about `pieceLength` characters.
QStringList replyPieces(qsizetype totalBytes, qsizetype pieceLength)
{
    const QString F = QStringLiteral("```");
    const QStringList paragraphs{
        QStringLiteral("先说结论：这个函数的复杂度是 O(n log n)，瓶颈在排序这一步。"),
        QStringLiteral("The idea is simple: split the list around a pivot, sort both halves and join them "
                       "again. 对于已经有序的输入，选第一个元素做枢轴会退化成 O(n²)。"),
        QStringLiteral("下面是一个可以直接运行的版本，注释里写了每一步在做什么："),
    };
    const QString code =
        F +
        QStringLiteral("python\ndef quick_sort(xs):\n    if len(xs) <= 1:\n        return xs\n"
                       "    pivot = xs[len(xs) // 2]\n    return quick_sort([x for x in xs "
                       "if x < pivot]) + [x for x in xs if x == pivot]\n") +
        F + QStringLiteral("\n");
    QString text;
    qsizetype bytes = 0;
    for (int i = 0; bytes < totalBytes; ++i) {
        QString part = paragraphs.at(i % paragraphs.size()) +
                       (longParagraphs && i % 12 != 11 ? QStringLiteral(" ") : QStringLiteral("\n\n"));
        if (i % 3 == 2 && !longParagraphs)
            part += code + QStringLiteral("\n");
        bytes += part.toUtf8().size();
        text += part;
    }
    QStringList pieces;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype length = std::min(pieceLength, text.size() - at);
        // Never between the two halves of a surrogate pair.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            ++length;
        pieces << text.mid(at, length);
        at += length;
    }
    return pieces;
}

// CPU time of another process (user + system), in milliseconds.
double cpuMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

// The fake service as a program of its own, answering the chat request with the reply's pieces
// `intervalMs` apart (and every other request with its defaults), over HTTPS with the certificate
// when one is given.
class ServiceProcess {
public:
    bool start(const QStringList& pieces, int intervalMs, const LocalTlsCertificate* tls)
    {
        QJsonArray events;
        for (const auto& p : pieces)
            events.append(
                QStringLiteral("data: ") +
                QString::fromUtf8(QJsonDocument(QJsonObject{{"delta", p}}).toJson(QJsonDocument::Compact)) +
                QStringLiteral("\n\n"));
        events.append(QStringLiteral("data: [DONE]\n\n"));
        const QJsonObject route{{"method", "POST"},
                                {"path", "/api/llm/chat"},
                                {"events", events},
                                {"chunkIntervalMs", intervalMs}};
        const QString script = m_dir.filePath(QStringLiteral("script.json"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QJsonDocument(QJsonObject{{"routes", QJsonArray{route}}}).toJson()) <= 0)
            return false;
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The service ends with this process, also when it aborts or is killed (no destructor
        // runs then), so that no service program is left behind.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList arguments{QStringLiteral("--script"), script};
        if (tls)
            arguments << QStringLiteral("--tls-certificate") << tls->certificatePath()
                      << QStringLiteral("--tls-key") << tls->keyPath();
        m_process.start(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../tests/support/fake_kova_service"),
                        arguments);
        if (!m_process.waitForStarted(10000) ||
            !QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000))
            return false;
        const int port = m_process.readLine().trimmed().toInt();
        url = QUrl(QStringLiteral("%1://127.0.0.1:%2")
                       .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                       .arg(port));
        return port > 0;
    }
    ~ServiceProcess()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    double cpuMs() const { return cpuMsOf(m_process.processId()); }

    QUrl url;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

bool inProcess = false;
bool withoutView = false;
bool repaintFloor = false;

// The CPU time of a streaming frame that changes nothing: the reply's last line repainted, at the
// pace frames come while a reply streams; and of the same number of bare wake-ups.
void measureRepaintFloor(const QList<AssistantMessageRow*>& rows)
{
    // The last paragraph of text (the reply may end in a code block).
    QWidget* last = nullptr;
    for (auto* row : rows)
        for (auto* segment : row->segmentWidgets())
            if (qobject_cast<ChatReplyTextView*>(segment))
                last = segment;
    if (!last)
        qFatal("The reply shows no text to repaint");
    constexpr int frames = 230;
    const int pace = int(ChatWindowView::frameInterval.count()) + 10;
    const int lineHeight = last->fontMetrics().lineSpacing();
    const double repaintStart = cpuMs();
    for (int i = 0; i < frames; ++i) {
        last->update(QRect(0, std::max(0, last->height() - lineHeight), last->width(), lineHeight));
        runFor(pace);
    }
    const double repaintMs = cpuMs() - repaintStart;
    const double wakeStart = cpuMs();
    for (int i = 0; i < frames; ++i)
        runFor(pace);
    const double wakeMs = cpuMs() - wakeStart;
    printf("  repaint floor: %d frames %d ms apart, each repainting the reply's last line (%dx%d px) "
           "unchanged: %.0f ms of CPU (%.3f ms a frame); bare wake-ups as many: %.0f ms (%.3f ms each)\n",
           frames, pace, last->width(), lineHeight, repaintMs, repaintMs / frames, wakeMs, wakeMs / frames);
}
// The certificate of the fake service; none over plain HTTP.
const LocalTlsCertificate* serviceCertificate = nullptr;

struct StreamOutcome {
    int pieces = 0;
    double firstTenthPerPieceMs = 0;
    double lastTenthPerPieceMs = 0;
    double wholeMs = 0;
    double longestStallMs = 0;
    int longestStallAt = 0;
    double memoryGrowthMiB = 0;
    double seconds = 0;
    // The service program's CPU time meanwhile (-1 when it ran inside the measured process).
    double serviceMs = -1;
    // The run time of this process's GUI thread, of Qt's network thread and of all others.
    double mainThreadMs = 0;
    double networkThreadMs = 0;
    double otherThreadsMs = 0;
};

StreamOutcome streamReply(const QStringList& pieces, int intervalMs)
{
    ChatFixture f;
    ServiceProcess service;
    if (inProcess) {
        auto reply = ChatFixture::reply(pieces);
        reply.chunkIntervalMs = intervalMs;
        f.h.service.setReply("POST", "/api/llm/chat", reply);
    } else {
        if (!service.start(pieces, intervalMs, serviceCertificate))
            qFatal("The fake service program did not start");
        // Not f.h.connect(): the store and the controller would keep the client it replaces.
        f.connectTo(service.url);
    }
    f.store->setCurrentUser(QStringLiteral("bench"));
    f.controller->show(std::nullopt);
    QWidget* window = f.controller->window();
    window->setWindowOpacity(1);
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("The chat window did not show");
    runFor(300);

    ChatSession* session = f.controller->session();
    if (withoutView)
        QObject::disconnect(session, &ChatSession::messageContentChanged, nullptr, nullptr);
    std::vector<double> cpuAtPiece;
    cpuAtPiece.reserve(size_t(pieces.size()) + 1);
    QObject::connect(session, &ChatSession::messageContentChanged, session,
                     [&](int) { cpuAtPiece.push_back(cpuMs()); });
    const double memoryBefore = ProcessMeasures::rssMiB(getpid());
    StallMeter stalls;
    stalls.piecesSoFar = &cpuAtPiece;
    QElapsedTimer wall;
    wall.start();
    const auto threadsBefore = ProcessMeasures::readThreads(getpid());
    const double start = cpuMs();
    const double serviceStart = inProcess ? 0 : service.cpuMs();
    session->send(QStringLiteral("给我讲讲快速排序"));
    QEventLoop loop;
    QObject::connect(session, &ChatSession::isBusyChanged, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    loop.exec();
    // The reply is shown whole (a long one may still be catching up with its pieces).
    const auto rows = window->findChildren<AssistantMessageRow*>();
    auto catchingUp = [&] {
        return std::any_of(rows.begin(), rows.end(),
                           [](const AssistantMessageRow* r) { return r->hasPartsToMake(); });
    };
    // Waiting in the event loop, so that the stall meter sees each wait.
    for (int waited = 0; catchingUp(); waited += 20) {
        if (waited > 120000)
            qFatal("The reply was not shown whole");
        runFor(20);
    }
    // The last frame is drawn.
    runFor(200);
    StreamOutcome out;
    out.wholeMs = cpuMs() - start;
    if (!inProcess)
        out.serviceMs = service.cpuMs() - serviceStart;
    out.seconds = double(wall.elapsed()) / 1000.0;
    const QString mainThread = QString::number(getpid());
    const auto threadsAfter = ProcessMeasures::readThreads(getpid());
    for (auto it = threadsAfter.begin(); it != threadsAfter.end(); ++it) {
        const double ms = double(it->runNs - threadsBefore.value(it.key()).runNs) / 1e6;
        if (it.key() == mainThread)
            out.mainThreadMs += ms;
        else if (it->name.startsWith(QLatin1String("QNetworkAccess")))
            out.networkThreadMs += ms;
        else
            out.otherThreadsMs += ms;
    }
    out.longestStallMs = stalls.longestMs;
    out.longestStallAt = int(stalls.longestAt);
    out.memoryGrowthMiB = ProcessMeasures::rssMiB(getpid()) - memoryBefore;
    out.pieces = int(cpuAtPiece.size());
    if (out.pieces == 0)
        qFatal("No piece of the reply arrived");
    cpuAtPiece.push_back(start + out.wholeMs);
    // Each piece's share: the CPU time from its arrival to the next one's (the last one's to the
    // end), all that it took to show it included.
    const size_t tenth = std::max<size_t>(1, cpuAtPiece.size() / 10);
    const size_t n = cpuAtPiece.size() - 1;
    out.firstTenthPerPieceMs = (cpuAtPiece.at(tenth) - cpuAtPiece.at(0)) / double(tenth);
    out.lastTenthPerPieceMs = (cpuAtPiece.at(n) - cpuAtPiece.at(n - tenth)) / double(tenth);
    if (session->messages().size() != 2 || session->messages().at(1).content != pieces.join(QString()))
        qFatal("The reply did not arrive whole");
    if (repaintFloor)
        measureRepaintFloor(rows);
    return out;
}

void report(const char* name, const StreamOutcome& o, qsizetype bytes)
{
    printf("  %-8s %7lld bytes in %5d pieces over %5.1f s: CPU per piece first tenth %.3f ms, last tenth "
           "%.3f ms (ratio %.2f); whole reply %.0f ms of CPU; longest stall %.1f ms (after piece %d); memory "
           "+%.1f MiB",
           name, qlonglong(bytes), o.pieces, o.seconds, o.firstTenthPerPieceMs, o.lastTenthPerPieceMs,
           o.lastTenthPerPieceMs / o.firstTenthPerPieceMs, o.wholeMs, o.longestStallMs, o.longestStallAt,
           o.memoryGrowthMiB);
    if (o.serviceMs >= 0)
        printf(" (the service program apart: %.0f ms of CPU)\n", o.serviceMs);
    else
        printf(" (the service inside the process, counted)\n");
    printf("           run time by thread: GUI thread %.0f ms, network thread %.0f ms, others %.0f ms\n",
           o.mainThreadMs, o.networkThreadMs, o.otherThreadsMs);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // The plain event dispatcher says reliably when the loop wakes and when it is about to wait,
    // which is what the stall meter needs; what the window does is the same with either.
    qputenv("QT_NO_GLIB", "1");
    // Each line goes out whole as it is printed: a crash or an abort cannot swallow the lines before it.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_chat_stream runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }
    QString only;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--in-process"))
            inProcess = true;
        else if (arg == QLatin1String("--without-view"))
            withoutView = true;
        else if (arg == QLatin1String("--plain"))
            plain = true;
        else if (arg == QLatin1String("--long-paragraphs"))
            longParagraphs = true;
        else if (arg == QLatin1String("--repaint-floor"))
            repaintFloor = true;
        else
            only = arg;
    }
    LocalTlsCertificate certificate;
    if (!plain && !inProcess) {
        if (!certificate.create())
            qFatal("No certificate for the fake service: %s", qPrintable(certificate.error()));
        // Trusted by this process only, through the configuration every connection starts from.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificate.certificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
        serviceCertificate = &certificate;
    }
    printf("bench_chat_stream: a streamed reply in the chat window, CPU time of the process (%s, %s%s%s)\n",
           serviceCertificate ? "HTTPS" : "plain HTTP",
           inProcess ? "the fake service inside it" : "the fake service a program of its own",
           withoutView ? ", the window not shown the pieces" : "", longParagraphs ? ", long paragraphs" : "");
    // The warm-up's reply is too short to measure on.
    const bool measureFloor = std::exchange(repaintFloor, false);

    // Warm-up: fonts, the window's first drawing, the service connection.
    streamReply(replyPieces(2000, 21), 5);

    repaintFloor = measureFloor;
    StreamOutcome small;
    const QStringList smallPieces = replyPieces(20 * 1024, 21);
    if (only.isEmpty() || only == QLatin1String("20k")) {
        small = streamReply(smallPieces, 20);
        report("20 KB", small, smallPieces.join(QString()).toUtf8().size());
    }
    StreamOutcome large;
    const QStringList largePieces = replyPieces(1024 * 1024, 128);
    if (only.isEmpty() || only == QLatin1String("1m")) {
        large = streamReply(largePieces, 2);
        report("1 MiB", large, largePieces.join(QString()).toUtf8().size());
    }

    // The goals are of the whole window as users have it: a run without the window measures only a
    // part, one over plain HTTP a cost of its own.
    if (withoutView || plain || longParagraphs)
        return 0;
    auto line = [](const char* measure, const QString& figure, const char* goal, const char* reference) {
        printf("RESULT\t%s\t%s\t%s\t%s\n", measure, qPrintable(figure), goal, reference);
    };
    if (small.pieces > 0) {
        line("chat stream 20 KB: CPU per piece, last tenth / first tenth",
             QStringLiteral("%1 (%2 ms / %3 ms, N=%4 pieces)")
                 .arg(small.lastTenthPerPieceMs / small.firstTenthPerPieceMs, 0, 'f', 2)
                 .arg(small.lastTenthPerPieceMs, 0, 'f', 3)
                 .arg(small.firstTenthPerPieceMs, 0, 'f', 3)
                 .arg(small.pieces),
             "<= 1.5", "-");
        line("chat stream 20 KB: whole reply CPU",
             QStringLiteral("%1 s (%2 pieces, %3 s)")
                 .arg(small.wholeMs / 1000.0, 0, 'f', 3)
                 .arg(small.pieces)
                 .arg(small.seconds, 0, 'f', 1),
             "<= 0.5 s", "-");
    }
    if (large.pieces > 0) {
        line("chat stream 1 MiB: longest event-loop stall",
             QStringLiteral("%1 ms (%2 pieces)").arg(large.longestStallMs, 0, 'f', 1).arg(large.pieces),
             "<= 50 ms", "-");
        line("chat stream 1 MiB: CPU per piece, last tenth / first tenth",
             QStringLiteral("%1 (%2 ms / %3 ms, N=%4 pieces)")
                 .arg(large.lastTenthPerPieceMs / large.firstTenthPerPieceMs, 0, 'f', 2)
                 .arg(large.lastTenthPerPieceMs, 0, 'f', 3)
                 .arg(large.firstTenthPerPieceMs, 0, 'f', 3)
                 .arg(large.pieces),
             "<= 1.5", "-");
    }
    fflush(stdout);
    return 0;
}
