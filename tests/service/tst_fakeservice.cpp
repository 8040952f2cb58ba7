#include "FakeKovaService.h"

#include <QTcpSocket>
#include <QTest>
#include <sys/socket.h>

Q_DECLARE_METATYPE(FakeKovaService::Reply)

// The fake service the other tests talk to, where its own handling of clients is at stake.
class TestFakeService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aClientGoneBeforeItsReplyIsDropped_data();
    void aClientGoneBeforeItsReplyIsDropped();
};

void TestFakeService::aClientGoneBeforeItsReplyIsDropped_data()
{
    QTest::addColumn<FakeKovaService::Reply>("reply");
    QTest::newRow("whole reply") << FakeKovaService::Reply::json(QJsonObject{{QStringLiteral("ok"), true}});
    QTest::newRow("reset in the body") << FakeKovaService::Reply::resetMidBody("{\"ok\":true}", 4);
    QTest::newRow("reset in the head") << FakeKovaService::Reply::resetMidHead(8);
}

void TestFakeService::aClientGoneBeforeItsReplyIsDropped()
{
    QFETCH(FakeKovaService::Reply, reply);
    FakeKovaService service;
    QVERIFY(service.listen());
    service.queueReply("GET", "/gone", reply);
    // A stream spread over more time than a reset waits for.
    FakeKovaService::Reply stream =
        FakeKovaService::Reply::events({"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"});
    stream.chunkIntervalMs = 40;
    service.setReply("GET", "/after", stream);

    // The request reaches the service, then the client resets the connection before the service
    // has read it: the service reads the request and finds nobody to answer.
    QTcpSocket gone;
    gone.connectToHost(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY(gone.waitForConnected(5000));
    QTRY_COMPARE(service.connectionCount(), 1);
    gone.write("GET /gone HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(gone.flush());
    const linger reset{1, 0};
    ::setsockopt(int(gone.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    gone.abort();
    QTRY_COMPARE(service.requests("GET", "/gone").size(), 1);
    QCOMPARE(service.requests("GET", "/gone").constFirst().answeredAtUs, 0);
    QTRY_COMPARE(service.connectionCount(), 0);

    // The service goes on answering the next client, the whole stream of it; a reset still
    // pending for the client gone would come due meanwhile.
    QTcpSocket next;
    next.connectToHost(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY(next.waitForConnected(5000));
    next.write("GET /after HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray received;
    QTRY_VERIFY((received += next.readAll()).endsWith("\r\n0\r\n\r\n"));
    QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(received.contains("data: 3"));
}

QTEST_GUILESS_MAIN(TestFakeService)
#include "tst_fakeservice.moc"
