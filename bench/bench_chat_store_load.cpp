// Reading a large conversation file at binding: how long the window's thread is held (the call
// that binds, and the longest pause of its event loop until the file is in), how long until the
// conversations are listed, and the decoding alone, on the store's queue. Thread CPU time is
// printed beside the wall time of the decoding, so a busy machine shows as the difference.
//
// Then the memory a heavy history takes, each case in a process of its own (this program run
// again), so that nothing the preparation allocated counts: the peak resident size while the
// store takes the conversations in, and the size once they are in, beside the resident size
// before. Four cases: binding to a file of that size; pulling a list of that size into a new
// data folder (the list comes from the fake service running in this process, outside the
// measured one; the figure includes writing the file); a start-up, which binds to the file and
// pulls the same list at once; and saving one change once the file is in (measured from the
// size with the conversations in). Beside them, the longest pause of the window's event loop
// until the conversations are in.
// Arguments: the file's size in MiB for the timing (20), how many readings (7), the history's size
// in MiB for the memory (100).
#include "ChatFixture.h"
#include "ProcessMeasures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maxOf(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The peak resident size counts from now on.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        fprintf(stderr, "cannot reset the peak resident size\n");
}

enum class MemoryCase { load, pull, startUp, save };
const char* const caseNames[] = {"load", "pull", "start-up", "save"};

// One case, in this process (run again by main() for it): `folder` holds the file of user "u1";
// the service is at `service`.
int measureMemory(MemoryCase which, const QString& folder, const QUrl& service, double fileMiB)
{
    ChatFixture f;
    f.connectTo(service);
    ChatSessionsStore store(f.h.clock, f.h.api(), folder);
    if (which == MemoryCase::save && !ChatFixture::bind(store, QStringLiteral("u1"))) {
        fprintf(stderr, "save: the file was not read\n");
        return 1;
    }
    // Whatever the start-up of the process itself made stays out of the figures.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const qint64 pid = QCoreApplication::applicationPid();
    const double before = ProcessMeasures::rssMiB(pid);
    resetPeak();
    QElapsedTimer took;
    took.start();
    // How long the list held the window's thread up.
    ProcessMeasures::PauseWatch watch;
    watch.start();
    bool ok = true;
    const QString user = which == MemoryCase::pull ? QStringLiteral("new") : QStringLiteral("u1");
    std::shared_ptr<Outcome<void>> pull;
    if (which == MemoryCase::save) {
        StoredChatSession changed = *store.mostRecentSession();
        changed.title += QStringLiteral(", renamed");
        store.upsert(changed);
    } else {
        store.setCurrentUser(user);
        if (which != MemoryCase::load)
            pull = start(store.pullFromServer());
    }
    ok = QTest::qWaitFor([&] { return !store.isLoading() && (!pull || pull->done); }, 600000);
    const double longestPause = watch.stop();
    // The pulled list is written once the write's quiet period has passed.
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    store.flush();
    QCoreApplication::processEvents();
    const double peak = ProcessMeasures::peakMiB(pid);
    const double after = ProcessMeasures::rssMiB(pid);
    const qsizetype listed = store.allSessions().size();
    if (!ok || listed == 0 || store.storageNotice()) {
        fprintf(stderr, "%s: %lld conversations listed%s\n", caseNames[int(which)], qlonglong(listed),
                store.storageNotice() ? ", with a notice" : "");
        return 1;
    }
    const QString what = QStringLiteral("history of %1 MiB, %2 conversations, %3")
                             .arg(fileMiB, 0, 'f', 1)
                             .arg(listed)
                             .arg(QLatin1String(caseNames[int(which)]));
    ProcessMeasures::printResult(what + QStringLiteral(": peak resident size above the start"),
                                 QStringLiteral("%1 MiB (%2 x the file; start %3 MiB, peak %4 MiB, %5 ms)")
                                     .arg(peak - before, 0, 'f', 0)
                                     .arg((peak - before) / fileMiB, 0, 'f', 2)
                                     .arg(before, 0, 'f', 0)
                                     .arg(peak, 0, 'f', 0)
                                     .arg(took.elapsed()),
                                 QStringLiteral("-"), QStringLiteral("-"));
    ProcessMeasures::printResult(what + QStringLiteral(": resident size kept once in, above the start"),
                                 QStringLiteral("%1 MiB (%2 x the file)")
                                     .arg(after - before, 0, 'f', 0)
                                     .arg((after - before) / fileMiB, 0, 'f', 2),
                                 QStringLiteral("-"), QStringLiteral("-"));
    if (which != MemoryCase::save)
        ProcessMeasures::printResult(
            what + QStringLiteral(": longest pause of the window's event loop until it is in"),
            QStringLiteral("%1 ms").arg(longestPause, 0, 'f', 1), QStringLiteral("<= 50 ms"),
            QStringLiteral("-"));
    return 0;
}

// Runs this program again for each memory case, with the list served from here.
int runMemoryCases(const char* program, int mib)
{
    ChatFixture f;
    QByteArray bytes = ChatSessionsStore::encodeFile(f.heavyHistory(1200, qint64(mib) * 1024 * 1024));
    if (!f.writeFile(QStringLiteral("u1"), bytes)) {
        fprintf(stderr, "cannot write the conversation file\n");
        return 1;
    }
    const double fileMiB = double(bytes.size()) / (1024 * 1024);
    {
        // The service's form: compact, in an object.
        QJsonObject list{{QStringLiteral("sessions"), QJsonDocument::fromJson(bytes).array()}};
        bytes.clear();
        f.h.service.setReply("GET", "/api/me/chat/sessions",
                             FakeKovaService::Reply::raw(QJsonDocument(list).toJson(QJsonDocument::Compact),
                                                         200, "application/json"));
    }
    int status = 0;
    for (const MemoryCase which :
         {MemoryCase::load, MemoryCase::pull, MemoryCase::startUp, MemoryCase::save}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(program),
                    {QStringLiteral("--memory-case"), QString::number(int(which)), f.folder(),
                     f.h.service.baseUrl().toString(), QString::number(fileMiB)});
        if (!QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 900000) ||
            child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--memory-case") == 0)
        return measureMemory(MemoryCase(atoi(argv[2])), QString::fromLocal8Bit(argv[3]),
                             QUrl(QString::fromLocal8Bit(argv[4])), atof(argv[5]));
    const int mib = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int readings = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    const int memoryMiB = argc > 3 ? std::max(1, atoi(argv[3])) : 100;

    ChatFixture f;
    const QList<StoredChatSession> stored = f.heavyHistory(60, qint64(mib) * 1024 * 1024);
    const QByteArray bytes = ChatSessionsStore::encodeFile(stored);
    if (!f.writeFile(QStringLiteral("u1"), bytes)) {
        fprintf(stderr, "cannot write the conversation file\n");
        return 1;
    }
    const double fileMiB = double(bytes.size()) / (1024 * 1024);

    std::vector<double> bindMs, longestPauseMs, listedMs, decodeWallMs, decodeCpuMs;
    ProcessMeasures::PauseWatch watch;
    for (int i = 0; i < readings; ++i) {
        // The decoding alone, as the store's queue runs it.
        QElapsedTimer wall;
        double cpu = ProcessMeasures::threadCpuMs();
        wall.start();
        const auto decoded = ChatSessionsStore::decodeFile(bytes);
        decodeWallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        decodeCpuMs.push_back(ProcessMeasures::threadCpuMs() - cpu);
        if (decoded.size() != stored.size()) {
            fprintf(stderr, "decoded %lld conversations of %lld\n", qlonglong(decoded.size()),
                    qlonglong(stored.size()));
            return 1;
        }

        // The binding, with the window's thread watched for pauses.
        f.bind(std::nullopt);
        QElapsedTimer total;
        total.start();
        watch.start();
        f.store->setCurrentUser(QStringLiteral("u1"));
        bindMs.push_back(double(total.nsecsElapsed()) / 1e6);
        if (!QTest::qWaitFor([&] { return !f.store->isLoading(); }, 120000) ||
            f.store->allSessions().size() != stored.size()) {
            fprintf(stderr, "the file was not listed\n");
            return 1;
        }
        listedMs.push_back(double(total.nsecsElapsed()) / 1e6);
        longestPauseMs.push_back(watch.stop());
    }

    const QString what = QStringLiteral("conversation file of %1 MiB").arg(fileMiB, 0, 'f', 1);
    ProcessMeasures::printResult(what + QStringLiteral(": binding call on the window's thread"),
                                 QStringLiteral("median %1 ms, max %2 ms, N=%3")
                                     .arg(median(bindMs), 0, 'f', 2)
                                     .arg(maxOf(bindMs), 0, 'f', 2)
                                     .arg(readings),
                                 QStringLiteral("<= 16 ms"), QStringLiteral("-"));
    ProcessMeasures::printResult(
        what + QStringLiteral(": longest pause of the window's event loop while it is read"),
        QStringLiteral("median %1 ms, max %2 ms, N=%3")
            .arg(median(longestPauseMs), 0, 'f', 1)
            .arg(maxOf(longestPauseMs), 0, 'f', 1)
            .arg(readings),
        QStringLiteral("<= 50 ms"), QStringLiteral("-"));
    ProcessMeasures::printResult(
        what + QStringLiteral(": binding until listed"),
        QStringLiteral("median %1 ms, N=%2").arg(median(listedMs), 0, 'f', 0).arg(readings),
        QStringLiteral("-"), QStringLiteral("-"));
    ProcessMeasures::printResult(what +
                                     QStringLiteral(": decoding, as the queue runs it (wall / thread CPU)"),
                                 QStringLiteral("median %1 ms / %2 ms, N=%3")
                                     .arg(median(decodeWallMs), 0, 'f', 0)
                                     .arg(median(decodeCpuMs), 0, 'f', 0)
                                     .arg(readings),
                                 QStringLiteral("-"), QStringLiteral("-"));
    return runMemoryCases(argv[0], memoryMiB);
}
