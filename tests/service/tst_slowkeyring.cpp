#include "FakePlatform.h"
#include "app/Application.h"
#include "foundation/AppState.h"
#include "platform/KeyEvent.h"
#include "platform/PlatformServices.h"
#include "service/AuthStore.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Lets the keyring go after a long while, and tells whether it had to: a quit held up by the
// keyring would otherwise hang the test instead of failing it.
class KeyringWatchdog {
public:
    explicit KeyringWatchdog(FakeSecretStore& secrets)
        : m_thread([this, &secrets] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, 20s, [this] { return m_stopped; })) {
                  m_fired = true;
                  secrets.release();
              }
          })
    {}
    ~KeyringWatchdog() { stop(); }
    // True when the keyring had to be let go.
    bool stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopped = false;
    std::atomic_bool m_fired = false;
    std::thread m_thread;
};

} // namespace

// The whole program over a keyring that asks the user something and gets no answer (a locked
// collection's prompt left open): the account store reads the keyring on a worker thread, so the
// shortcuts work and the quit is acted on while the prompt is open.
class TestSlowKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shortcutWorksWhileTheKeyringPrompts();
    void quitWhileTheKeyringPrompts_data();
    void quitWhileTheKeyringPrompts();

private:
    FakePlatform m_fake;
};

void TestSlowKeyring::initTestCase()
{
    m_fake.prepareSignedInStart();
    // The keyring prompts from the start, and nobody answers.
    m_fake.secrets.hold();
}

void TestSlowKeyring::shortcutWorksWhileTheKeyringPrompts()
{
    KeyringWatchdog watchdog(m_fake.secrets);
    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        QTRY_COMPARE(m_fake.secrets.waitingCalls(), 1);

        // A Control tap, held as long as a person holds it.
        m_fake.keyMonitor.press(KeyModel::keyControl);
        m_fake.clock.advance(100ms);
        m_fake.keyMonitor.release(KeyModel::keyControl);
        QTRY_VERIFY(app.appState().isRecording());
        // The keyring has still not answered: nothing waited for it.
        QVERIFY(AuthStore::shared().isKeyringPending());
        QCOMPARE(m_fake.secrets.waitingCalls(), 1);
    }
    // Nor does the end of the program.
    QCOMPARE(m_fake.secrets.waitingCalls(), 0);
    QVERIFY2(!watchdog.stop(), "the keyring had to be let go");
}

// How a row ends the program.
using Quit = std::function<void(Application&)>;
Q_DECLARE_METATYPE(Quit)

void TestSlowKeyring::quitWhileTheKeyringPrompts_data()
{
    QTest::addColumn<Quit>("quit");
    QTest::newRow("SIGTERM") << Quit([](Application&) { ::raise(SIGTERM); });
    QTest::newRow("menu Quit") << Quit([](Application& app) { app.quitAction()->trigger(); });
}

void TestSlowKeyring::quitWhileTheKeyringPrompts()
{
    QFETCH(Quit, quit);
    KeyringWatchdog watchdog(m_fake.secrets);
    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        QTRY_COMPARE(m_fake.secrets.waitingCalls(), 1);
        QMetaObject::invokeMethod(
            qApp, [&] { quit(app); }, Qt::QueuedConnection);
        QCOMPARE(QCoreApplication::exec(), 0);
        // The keyring is still prompting when the event loop has ended ...
        QCOMPARE(m_fake.secrets.waitingCalls(), 1);
    }
    // ... and the program's end closes the prompt instead of waiting for it.
    QCOMPARE(m_fake.secrets.waitingCalls(), 0);
    QVERIFY2(!watchdog.stop(), "the keyring had to be let go");
}

QTEST_MAIN(TestSlowKeyring)
#include "tst_slowkeyring.moc"
