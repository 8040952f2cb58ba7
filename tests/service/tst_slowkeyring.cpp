#include "FakeAacFileWriter.h"
#include "FakeAccessibilityTrust.h"
#include "FakeActiveWindow.h"
#include "FakeAudioCapture.h"
#include "FakeClipboard.h"
#include "FakeFocusedTextReader.h"
#include "FakeHotKeyRegistry.h"
#include "FakeKeyEventMonitor.h"
#include "FakeKeySynthesizer.h"
#include "FakeMicrophoneAccess.h"
#include "FakeScreenGeometry.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "RecordingSoundPlayer.h"
#include "RecordingSystemSettingsOpener.h"
#include "app/Application.h"
#include "foundation/AppState.h"
#include "foundation/Settings.h"
#include "platform/KeyEvent.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"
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
    PlatformServices platform();

    ManualClock m_clock;
    FakeAccessibilityTrust m_trust;
    FakeScreenGeometry m_screens;
    RecordingSoundPlayer m_sounds;
    RecordingAlertPresenter m_alerts;
    RecordingSystemSettingsOpener m_opener;
    FakeAudioCapture m_capture;
    FakeAacFileWriter m_writer;
    FakeMicrophoneAccess m_microphone;
    FakeClipboard m_clipboard;
    FakeKeySynthesizer m_synthesizer;
    FakeKeyEventMonitor m_keyMonitor;
    FakeHotKeyRegistry m_hotKeys;
    FakeActiveWindow m_activeWindow;
    FakeFocusedTextReader m_focusedText;
    FakeSecretStore m_secrets;
};

PlatformServices TestSlowKeyring::platform()
{
    return PlatformServices{
        .clock = m_clock,
        .soundPlayer = m_sounds,
        .alertPresenter = m_alerts,
        .secretStore = m_secrets,
        .accessibilityTrust = m_trust,
        .systemSettingsOpener = m_opener,
        .screenGeometry = m_screens,
        .focusedTextReader = m_focusedText,
        .audioCapture = m_capture,
        .aacFileWriter = m_writer,
        .microphoneAccess = m_microphone,
        .clipboard = m_clipboard,
        .keySynthesizer = m_synthesizer,
        .keyEventMonitor = m_keyMonitor,
        .hotKeyRegistry = m_hotKeys,
        .activeWindow = m_activeWindow,
        .makeLevelMonitorCapture = [] { return std::make_unique<FakeAudioCapture>(); },
    };
}

void TestSlowKeyring::initTestCase()
{
    m_screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    m_screens.primary = 0;
    // Signed in with setup complete; the account's requests go to a local port nobody listens on.
    m_secrets.items.insert({QStringLiteral("com.kova.app"), QStringLiteral("jwt")}, QStringLiteral("tok"));
    UserDefaults defaults(UserDefaults::defaultFilePath());
    defaults.setValue(Settings::hasCompletedSetupKey, true);
    defaults.sync();
    qputenv("TALVORI_API_URL", "http://127.0.0.1:9");
    // The keyring prompts from the start, and nobody answers.
    m_secrets.hold();
}

void TestSlowKeyring::shortcutWorksWhileTheKeyringPrompts()
{
    KeyringWatchdog watchdog(m_secrets);
    {
        PlatformServices services = platform();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        QTRY_COMPARE(m_secrets.waitingCalls(), 1);

        // A Control tap, held as long as a person holds it.
        m_keyMonitor.press(KeyModel::keyControl);
        m_clock.advance(100ms);
        m_keyMonitor.release(KeyModel::keyControl);
        QTRY_VERIFY(app.appState().isRecording());
        // The keyring has still not answered: nothing waited for it.
        QVERIFY(AuthStore::shared().isKeyringPending());
        QCOMPARE(m_secrets.waitingCalls(), 1);
    }
    // Nor does the end of the program.
    QCOMPARE(m_secrets.waitingCalls(), 0);
    QVERIFY2(!watchdog.stop(), "the keyring had to be let go");
}

enum class Quit { sigterm, menu };
Q_DECLARE_METATYPE(Quit)

void TestSlowKeyring::quitWhileTheKeyringPrompts_data()
{
    QTest::addColumn<Quit>("quit");
    QTest::newRow("SIGTERM") << Quit::sigterm;
    QTest::newRow("menu Quit") << Quit::menu;
}

void TestSlowKeyring::quitWhileTheKeyringPrompts()
{
    QFETCH(Quit, quit);
    KeyringWatchdog watchdog(m_secrets);
    {
        PlatformServices services = platform();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        QTRY_COMPARE(m_secrets.waitingCalls(), 1);
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (quit == Quit::sigterm)
                    ::raise(SIGTERM);
                else
                    app.quitAction()->trigger();
            },
            Qt::QueuedConnection);
        QCOMPARE(QCoreApplication::exec(), 0);
        // The keyring is still prompting when the event loop has ended ...
        QCOMPARE(m_secrets.waitingCalls(), 1);
    }
    // ... and the program's end closes the prompt instead of waiting for it.
    QCOMPARE(m_secrets.waitingCalls(), 0);
    QVERIFY2(!watchdog.stop(), "the keyring had to be let go");
}

QTEST_MAIN(TestSlowKeyring)
#include "tst_slowkeyring.moc"
