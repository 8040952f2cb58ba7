#include "ManualClock.h"
#include "service/HandoffRedirect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using SocketEnds = HandoffRedirect::SocketEnds;

namespace {

const QUrl kTarget(QStringLiteral("https://web.example/auth/handoff#ticket=secret-3&next=/account/"));

QString fixture(const QString& name)
{
    return qEnvironmentVariable("TALVORI_SOURCE_DIR") + QStringLiteral("/tests/service/procnet/") + name;
}

enum class Client { ipv4, ipv6 };

// A connection to 127.0.0.1:port from an IPv4 socket, or from an IPv6 socket over
// ::ffff:127.0.0.1 as a browser that prefers IPv6 makes it (Qt would turn that address into an
// IPv4 socket of its own); not connected when it is refused.
std::unique_ptr<QTcpSocket> connectTo(quint16 port, Client client)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (client == Client::ipv4) {
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        socket->waitForConnected(5000);
        return socket;
    }
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !socket->setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
    }
    return socket;
}

// One request for the address's path and the whole answer; empty when the connection gives none.
QByteArray get(const QUrl& url, const QByteArray& method = "GET", Client client = Client::ipv4)
{
    const auto socket = connectTo(static_cast<quint16>(url.port()), client);
    if (socket->state() != QAbstractSocket::ConnectedState)
        return {};
    socket->write(method + ' ' + url.path(QUrl::FullyEncoded).toLatin1() +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // A connection cut without an answer ends the same way.
    (void)QTest::qWaitFor(
        [&] {
            answer += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket->readAll();
}

QByteArray statusLine(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

// The longest time the event loop went without running a timer that asks to run every 5 ms.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_since.start();
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_timer.start(5);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Rows in front of the row looked for: more than the 8,191 after which a read of a /proc file
// that asks QFile::atEnd() stops.
constexpr int kLongTableRows = 8300;

// Listening sockets on 127.0.0.1, as a program of a busy machine holds them: the kernel lists every
// listening socket before the connections, so these push a new connection's row past them. The
// file limit is raised as far as they need and put back afterwards.
class LoopbackListeners {
public:
    explicit LoopbackListeners(int count)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_limit) != 0)
            return;
        rlimit raised = m_limit;
        raised.rlim_cur = std::min<rlim_t>(m_limit.rlim_max, rlim_t(count) + 1024);
        ::setrlimit(RLIMIT_NOFILE, &raised);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, 1) != 0) {
                ::close(fd);
                break;
            }
            m_fds.append(fd);
        }
    }
    ~LoopbackListeners()
    {
        for (const int fd : std::as_const(m_fds))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    LoopbackListeners(const LoopbackListeners&) = delete;
    LoopbackListeners& operator=(const LoopbackListeners&) = delete;

    qsizetype count() const { return m_fds.size(); }

private:
    rlimit m_limit{};
    QList<int> m_fds;
};

} // namespace

class TestHandoffRedirect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownerFromTheSocketTables_data();
    void ownerFromTheSocketTables();
    void severalOwnersAtOnceKeepTheirOrder();
    void ownerInTheLastRowOfALongTable();
    void browserIsAnsweredBesideManyListeningSockets();
    void headLeavesTheAddressForTheGet();
    void clientOnAnIpv6SocketIsAnswered();
    void floodOfConnectionsLeavesTheWindowsResponsive();
};

void TestHandoffRedirect::ownerFromTheSocketTables_data()
{
    // The rows are written as this machine's kernel writes them: addresses as words in its own
    // byte order.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("The table fixtures are those of a little-endian machine");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("peerPort");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<int>("uid"); // -1: not found
    const QString v4 = QStringLiteral("127.0.0.1");
    QTest::newRow("established, after a closed row of the same ends") << v4 << 0xC001 << v4 << false << 1000;
    QTest::newRow("only a closed row, which carries uid 0") << v4 << 0xC002 << v4 << false << -1;
    QTest::newRow("established without an inode") << v4 << 0xC003 << v4 << false << -1;
    QTest::newRow("closing (CLOSE_WAIT)") << v4 << 0xC00A << v4 << false << -1;
    QTest::newRow("another user's") << v4 << 0xC004 << v4 << false << 1001;
    QTest::newRow("from another loopback address")
        << QStringLiteral("127.0.0.2") << 0xC005 << v4 << false << 1002;
    QTest::newRow("that port, but from another address") << v4 << 0xC005 << v4 << false << -1;
    QTest::newRow("only our own end of it") << v4 << 0xC006 << v4 << false << -1;
    QTest::newRow("IPv6 socket over ::ffff:127.0.0.1") << v4 << 0xC007 << v4 << false << 1000;
    QTest::newRow("IPv6 socket, closed row") << v4 << 0xC009 << v4 << false << -1;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << 0xC008 << QStringLiteral("::1") << false
                                   << 1003;
    QTest::newRow("in no table") << v4 << 0xC0FF << v4 << false << -1;
    QTest::newRow("time for the check is up") << v4 << 0xC001 << v4 << true << -1;
}

void TestHandoffRedirect::ownerFromTheSocketTables()
{
    QFETCH(QString, peer);
    QFETCH(int, peerPort);
    QFETCH(QString, local);
    QFETCH(bool, expired);
    QFETCH(int, uid);
    const SocketEnds peerSocket{QHostAddress(peer), static_cast<quint16>(peerPort), QHostAddress(local),
                                0xA000};
    const auto owners =
        HandoffRedirect::socketOwners({peerSocket}, QDeadlineTimer(expired ? 0ms : 10s),
                                      {fixture(QStringLiteral("tcp")), fixture(QStringLiteral("tcp6"))});
    QCOMPARE(owners.size(), 1);
    QCOMPARE(owners.first().has_value() ? int(*owners.first()) : -1, uid);
}

void TestHandoffRedirect::severalOwnersAtOnceKeepTheirOrder()
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("The table fixtures are those of a little-endian machine");
    const QHostAddress loopback(QHostAddress::LocalHost);
    QList<SocketEnds> wanted;
    for (const quint16 port : {0xC004, 0xC002, 0xC007, 0xC001})
        wanted.append({loopback, port, loopback, 0xA000});
    const auto owners = HandoffRedirect::socketOwners(
        wanted, QDeadlineTimer(10s), {fixture(QStringLiteral("tcp")), fixture(QStringLiteral("tcp6"))});
    QCOMPARE(owners, (HandoffRedirect::Owners{1001u, std::nullopt, 1000u, 1000u}));
}

// A table file with the connection's row after kLongTableRows rows of listening sockets: it is
// still found. A regular file's atEnd() is accurate, so this checks the reading of a long table,
// not the /proc read that stopped early; browserIsAnsweredBesideManyListeningSockets reads the
// kernel's own table for that.
void TestHandoffRedirect::ownerInTheLastRowOfALongTable()
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("The table rows are those of a little-endian machine");
    QTemporaryDir dir;
    QFile table(dir.filePath(QStringLiteral("tcp")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
                "inode\n");
    for (int i = 0; i < kLongTableRows; ++i)
        table.write(QStringLiteral("%1: 0100007F:%2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                                   "1001        0 %3 1 0000000017fe068f 100 0 0 10 0\n")
                        .arg(i, 4)
                        .arg(0x1000 + i, 4, 16, QLatin1Char('0'))
                        .arg(10000 + i)
                        .toUpper()
                        .toLatin1());
    table.write(QStringLiteral("%1: 0100007F:C001 0100007F:A000 01 00000000:00000000 00:00000000 00000000  "
                               "1000        0 2001 1 00000000d6fe2ab0 20 4 30 10 -1\n")
                    .arg(kLongTableRows, 4)
                    .toLatin1());
    table.close();
    const QHostAddress loopback(QHostAddress::LocalHost);
    const auto owners = HandoffRedirect::socketOwners({{loopback, 0xC001, loopback, 0xA000}},
                                                      QDeadlineTimer(10s), {table.fileName()});
    QCOMPARE(owners, HandoffRedirect::Owners{1000u});
}

// The kernel's own table, longer than where a read that asks the file whether it is at its end
// stops: the browser's connection, listed after every listening socket, is still found.
void TestHandoffRedirect::browserIsAnsweredBesideManyListeningSockets()
{
    const LoopbackListeners listeners(kLongTableRows);
    QCOMPARE(listeners.count(), kLongTableRows);
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    QVERIFY(tcp.open(QIODevice::ReadOnly));
    QVERIFY(tcp.readAll().count('\n') > kLongTableRows);
    ManualClock clock;
    QPointer redirect = HandoffRedirect::start(kTarget, clock);
    QVERIFY(redirect);
    const QByteArray answer = get(redirect->address());
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 303 See Other"));
}

void TestHandoffRedirect::headLeavesTheAddressForTheGet()
{
    ManualClock clock;
    QPointer redirect = HandoffRedirect::start(kTarget, clock);
    QVERIFY(redirect);
    const QUrl address = redirect->address();
    const QByteArray head = get(address, "HEAD");
    QCOMPARE(statusLine(head), QByteArray("HTTP/1.1 405 Method Not Allowed"));
    QVERIFY(head.contains("\r\nAllow: GET\r\n"));
    QVERIFY(!head.contains("secret-3"));
    QVERIFY(redirect);
    const QByteArray answer = get(address);
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 303 See Other"));
    QVERIFY(answer.contains("\r\nLocation: " + kTarget.toEncoded() + "\r\n"));
    // Spent.
    QVERIFY(get(address).isEmpty());
}

void TestHandoffRedirect::clientOnAnIpv6SocketIsAnswered()
{
    ManualClock clock;
    QPointer redirect = HandoffRedirect::start(kTarget, clock);
    QVERIFY(redirect);
    const QByteArray answer = get(redirect->address(), "GET", Client::ipv6);
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 303 See Other"));
}

void TestHandoffRedirect::floodOfConnectionsLeavesTheWindowsResponsive()
{
    // Another user, when the test may become one; else this user, whose connections are let in
    // and then sit idle: both are work the server must not do on the GUI thread.
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (python.isEmpty())
        QSKIP("Needs /usr/bin/python3 to open the connections");
    ManualClock clock;
    QPointer redirect = HandoffRedirect::start(kTarget, clock);
    QVERIFY(redirect);
    const QUrl address = redirect->address();
    constexpr int kConnections = 3000;
    // Opens the connections, a hundred on their way at a time, holds them, says how many it holds
    // and waits for its input to end.
    const QString flood = QStringLiteral(R"(
import selectors, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
waiting = selectors.DefaultSelector()
held, started = [], 0
def connect():
    global started
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    waiting.register(s, selectors.EVENT_WRITE)
    started += 1
while started < min(count, 100):
    connect()
end = time.monotonic() + 60
while waiting.get_map() and time.monotonic() < end:
    for key, _ in waiting.select(1):
        s = key.fileobj
        waiting.unregister(s)
        if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
            held.append(s)
        else:
            s.close()
        if started < count:
            connect()
print(len(held), flush=True)
sys.stdin.read()
)");
    QStringList command{python, QStringLiteral("-c"), flood, QString::number(address.port()),
                        QString::number(kConnections)};
    if (::geteuid() == 0 && !setpriv.isEmpty())
        command = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")} +
                  command;
    QProcess flooder;
    flooder.start(command.takeFirst(), command);
    QVERIFY(flooder.waitForStarted());
    StallMeter meter;
    QVERIFY2(QTest::qWaitFor([&] { return flooder.canReadLine(); }, 120000),
             flooder.readAllStandardError().constData());
    const int held = flooder.readLine().trimmed().toInt();
    QVERIFY2(held > kConnections / 2, qPrintable(QString::number(held)));
    // The event loop kept running the whole time: no stall near the seconds the windows froze.
    QVERIFY2(meter.longestMs() < 250,
             qPrintable(QStringLiteral("longest stall %1 ms").arg(meter.longestMs())));
    // The browser that comes once the last of them is dealt with is still sent on.
    QByteArray answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            answer = get(address);
            return !answer.isEmpty();
        },
        20000));
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 303 See Other"));
    flooder.closeWriteChannel();
    QVERIFY(flooder.waitForFinished(10000));
}

QTEST_MAIN(TestHandoffRedirect)
#include "tst_handoffredirect.moc"
