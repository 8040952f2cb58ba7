/*
 * Runs the fake service as a program of its own and checks it from outside: routes come from a
 * JSON script and from lines written to its standard input; requests are recorded both at
 * /__fake/requests and in a JSON-lines file; a bad script is refused with exit code 2; and HTTPS
 * is served only when both a certificate and its key are given. Each test starts the program,
 * reads the port it prints as its first output line, talks to it through ServiceHarness, and stops
 * it by writing "quit", expecting exit code 0.
 */
#include "LocalTlsCertificate.h"
#include "ServiceHarness.h"

#include <QJsonArray>
#include <QProcess>
#include <QSslConfiguration>
#include <ctime>

using namespace std::chrono_literals;

namespace {

// Microseconds on CLOCK_MONOTONIC, the clock the service's logged times are compared with.
// Nanoseconds are truncated, e.g. 2 s and 1,500,999 ns give 2,001,500.
qint64 monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

// The fake service as the end-to-end tests run it: a program of its own.
class TestFakeServiceProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void servesItsScriptAndRecordsRequests();
    void rejectsABadScript();
    void speaksHttpsWithTheCertificateItIsGiven_data();
    void speaksHttpsWithTheCertificateItIsGiven();

private:
    // The built fake service under TALVORI_BUILD_DIR, or under the current directory when that
    // variable is unset.
    static QString program()
    {
        return qEnvironmentVariable("TALVORI_BUILD_DIR", QStringLiteral(".")) +
               QStringLiteral("/tests/support/fake_kova_service");
    }
};

void TestFakeServiceProgram::servesItsScriptAndRecordsRequests()
{
    ServiceHarness h;
    h.signIn();
    QFile script(h.dir.filePath(QStringLiteral("script.json")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The transcribe route always answers {"text":"scripted"}; the translate route answers 503
    // "busy" for one request only.
    script.write(R"({"routes":[{"method":"POST","path":"/api/asr/transcribe","json":{"text":"scripted"}},)"
                 R"({"method":"POST","path":"/api/llm/translate","status":503,"body":"busy","once":true}]})");
    script.close();
    const QString requestsFile = h.dir.filePath(QStringLiteral("requests.jsonl"));

    QProcess process;
    process.start(program(), {QStringLiteral("--script"), script.fileName(),
                              QStringLiteral("--requests-file"), requestsFile});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // The program's first output line is its port; a missing or non-numeric line turns into 0 and
    // fails the check below.
    QVERIFY(process.waitForReadyRead(10000));
    const int port = process.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    h.connect(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    QVERIFY(h.api().baseURL().isValid());

    // The length is given because the literal starts with NUL bytes, which would end it otherwise;
    // bytes 4 to 7 are "ftyp", looked for again after the round trip.
    const QByteArray audio("\x00\x00\x00\x18"
                           "ftypM4A ",
                           12);
    // sentAtUs and repliedAtUs are taken just outside the request, so they bracket the times the
    // service logs.
    const qint64 sentAtUs = monotonicUs();
    auto text = start(h.api().postForText(QStringLiteral("/api/asr/transcribe"),
                                          {{QStringLiteral("audio"), QString::fromLatin1(audio.toBase64())},
                                           {QStringLiteral("mimeType"), QStringLiteral("audio/mp4")}},
                                          60s));
    QVERIFY(finish(text));
    QVERIFY2(!text->error, qPrintable(errorText(text)));
    QCOMPARE(*text->value, QStringLiteral("scripted"));
    const qint64 repliedAtUs = monotonicUs();

    // "once" answers one request, then the default reply stands again.
    auto busy = start(h.api().postForText(QStringLiteral("/api/llm/translate"), {}, 60s));
    QVERIFY(finish(busy));
    QCOMPARE(errorAs<KovaAPIError>(busy)->status(), 503);
    // A route sent on standard input while it runs.
    process.write(R"({"method":"POST","path":"/api/llm/translate","json":{"text":"from stdin"}})"
                  "\n");
    // The route written to standard input takes effect at some later moment, so QTRY_COMPARE keeps
    // sending requests until one answers "from stdin"; a failed or empty reply gives an empty
    // string and another try.
    QTRY_COMPARE(([&h] {
                     auto again = start(h.api().postForText(QStringLiteral("/api/llm/translate"), {}, 60s));
                     return finish(again) && again->value ? *again->value : QString();
                 }()),
                 QStringLiteral("from stdin"));

    auto recorded = start(h.api().getJSON(QStringLiteral("/__fake/requests"), 10s, false));
    QVERIFY(finish(recorded));
    const auto list = QJsonDocument::fromJson(*recorded->value).array();
    // At least the upload, the 503 and one translate retry; the upload, sent first, is expected
    // first.
    QVERIFY(list.size() >= 3);
    const auto upload = list.first().toObject();
    QCOMPARE(upload.value(QStringLiteral("target")).toString(), QStringLiteral("/api/asr/transcribe"));
    const auto body =
        QJsonDocument::fromJson(upload.value(QStringLiteral("body")).toString().toUtf8()).object();
    QCOMPARE(QByteArray::fromBase64(body.value(QStringLiteral("audio")).toString().toLatin1()).mid(4, 4),
             QByteArray("ftyp"));
    QFile lines(requestsFile);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // The first line of the requests file is the first request, the upload.
    const QJsonObject logged = QJsonDocument::fromJson(lines.readLine()).object();
    QCOMPARE(logged.value(QStringLiteral("target")).toString(), QStringLiteral("/api/asr/transcribe"));
    // The service's own time with the request, on the clock this process reads: inside the
    // client's wait, received before answered.
    const auto receivedAt = qint64(logged.value(QStringLiteral("receivedAtUs")).toDouble());
    const auto answeredAt = qint64(logged.value(QStringLiteral("answeredAtUs")).toDouble());
    QVERIFY2(
        sentAtUs <= receivedAt && receivedAt <= answeredAt && answeredAt <= repliedAtUs,
        qPrintable(
            QStringLiteral("%1 %2 %3 %4").arg(sentAtUs).arg(receivedAt).arg(answeredAt).arg(repliedAtUs)));

    process.write("quit\n");
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void TestFakeServiceProgram::rejectsABadScript()
{
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("bad.json")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // A route without "method": the program must exit with code 2 and name the missing field on
    // standard error.
    script.write(R"({"routes":[{"path":"/api/me","json":{}}]})");
    script.close();
    QProcess process;
    process.start(program(), {QStringLiteral("--script"), script.fileName()});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("method"));
}

void TestFakeServiceProgram::speaksHttpsWithTheCertificateItIsGiven_data()
{
    // Which of the two files go on the command line, and whether the key file holds the key.
    QTest::addColumn<bool>("withCertificate");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("keyIsKey");
    QTest::newRow("certificate and key") << true << true << true;
    QTest::newRow("certificate alone") << true << false << true;
    QTest::newRow("key alone") << false << true << true;
    QTest::newRow("the certificate given as the key") << true << true << false;
}

void TestFakeServiceProgram::speaksHttpsWithTheCertificateItIsGiven()
{
    QFETCH(bool, withCertificate);
    QFETCH(bool, withKey);
    QFETCH(bool, keyIsKey);
    LocalTlsCertificate certificate;
    QVERIFY2(certificate.create(), qPrintable(certificate.error()));
    QStringList arguments;
    if (withCertificate)
        arguments << QStringLiteral("--tls-certificate") << certificate.certificatePath();
    if (withKey)
        arguments << QStringLiteral("--tls-key")
                  << (keyIsKey ? certificate.keyPath() : certificate.certificatePath());
    QProcess process;
    process.start(program(), arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // Every row except a certificate with its real key must make the program refuse to start, with
    // code 2 and some message on standard error.
    if (!(withCertificate && withKey && keyIsKey)) {
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardError().isEmpty());
        return;
    }
    QVERIFY(process.waitForReadyRead(10000));
    const int port = process.readLine().trimmed().toInt();
    QVERIFY(port > 0);

    // This process trusts the certificate, as a client of the real service trusts its one.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The guard puts the old default configuration back even when a QVERIFY returns early, so the
    // added trust does not outlive this test row.
    auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(certificate.certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    ServiceHarness h;
    h.connect(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)));
    h.signIn();
    // The callback holds its own copy of the shared pointer, so the pieces it appends land in the
    // same list this test reads.
    auto pieces = std::make_shared<QStringList>();
    auto out = start(h.api().chatStream(
        QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                               {QStringLiteral("content"), QStringLiteral("hi")}}},
        [pieces](const QString& piece) { pieces->append(piece); }, CancellationToken::none()));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    // The program was given no script here, so this is its reply when nothing is scripted,
    // arriving as exactly two pieces.
    QCOMPARE(*pieces, (QStringList{"Hello", " there"}));

    // "quit" on standard input ends the program; exit code 0 means a clean stop.
    process.write("quit\n");
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

QTEST_MAIN(TestFakeServiceProgram)
#include "tst_fakeserviceprogram.moc"
