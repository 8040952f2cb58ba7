/*
 * Runs LibsecretSecretStore against a private dbus-daemon on which no Secret Service is running,
 * and expects read, write and remove each to report noService, with the read carrying no secret.
 * initTestCase writes a session bus config into a temporary directory, starts the daemon, reads
 * the address it prints and exports it before anything in the process touches D-Bus, so the store
 * built in the test reaches only that bus. cleanupTestCase kills the daemon. Three
 * keychain-failure warnings are declared ignored before the three calls.
 */
#include "platform/linux/LibsecretSecretStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The libsecret keychain on a desktop without any Secret Service: a D-Bus session of its own that
// offers no services at all. Every call says so, so that sign-in can tell the user why.
class TestKeyringAbsent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyCallSaysThereIsNoService();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
};

void TestKeyringAbsent::initTestCase()
{
    // The directory holds both the bus config and the socket, since the config's listen address is
    // a unix:dir inside it.
    QVERIFY(m_dir.isValid());
    QFile config(m_dir.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(m_dir.path())
            .toUtf8());
    config.close();
    // --nofork keeps the daemon a direct child this QProcess can kill, and --print-address=1
    // writes the bus address to stdout, where it is read below.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForStarted());
    // Waits up to ten seconds for the address line; reading before it arrives would give an empty
    // address.
    QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Nothing in this process has used D-Bus yet: libsecret connects to this bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void TestKeyringAbsent::cleanupTestCase()
{
    // Waiting after kill() leaves no running daemon behind when the QProcess is destroyed.
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestKeyringAbsent::everyCallSaysThereIsNoService()
{
    LibsecretSecretStore store;
    const QString service = QStringLiteral("com.kova.test.absent");
    const QString account = QStringLiteral("jwt");
    // QTest also fails the test if an ignored message never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Keychain .* failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Keychain .* failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Keychain .* failed")));
    const auto read = store.read(service, account);
    QCOMPARE(read.status, SecretStore::Status::noService);
    QCOMPARE(read.secret, std::nullopt);
    QCOMPARE(store.write(service, account, QStringLiteral("tok")), SecretStore::Status::noService);
    QCOMPARE(store.remove(service, account), SecretStore::Status::noService);
}

QTEST_GUILESS_MAIN(TestKeyringAbsent)
#include "tst_keyringabsent.moc"
