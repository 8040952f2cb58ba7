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
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "foundation/Settings.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"

#include <QApplication>
#include <QFile>
#include <QTest>

// The chat as the application builds it: its shared store and window controller, the logout's
// clean-up, and the last conversation change written at quit.
class TestChatApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sharedObjects();
    void logoutUnbindsAfterWritingTheLeavingUsersChanges();
    void quitWritesThePendingChange();

private:
    PlatformServices platform();
    static StoredChatSession record(const QString& title);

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

PlatformServices TestChatApplication::platform()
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

StoredChatSession TestChatApplication::record(const QString& title)
{
    const QDateTime at = QDateTime::currentDateTimeUtc();
    return {QUuid::createUuid(), title, at, at, {}, std::nullopt};
}

void TestChatApplication::initTestCase()
{
    m_screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    m_screens.primary = 0;
    // Signed in with setup complete (no window of its own at start-up); the service is a local
    // port where nothing listens.
    m_secrets.items.insert({QStringLiteral("com.kova.app"), QStringLiteral("jwt")}, QStringLiteral("tok"));
    UserDefaults defaults(UserDefaults::defaultFilePath());
    defaults.setValue(Settings::hasCompletedSetupKey, true);
    defaults.sync();
    qputenv("TALVORI_API_URL", "http://127.0.0.1:9");
}

void TestChatApplication::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestChatApplication::sharedObjects()
{
    PlatformServices services = platform();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    QVERIFY(Installed<ChatSessionsStore>::find());
    QVERIFY(Installed<ChatWindowController>::find());
    QVERIFY(!ChatWindowController::shared().window());
}

void TestChatApplication::logoutUnbindsAfterWritingTheLeavingUsersChanges()
{
    PlatformServices services = platform();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    ChatSessionsStore& store = ChatSessionsStore::shared();
    store.setCurrentUser(QStringLiteral("carol"));
    QFile::remove(store.storeURL(QStringLiteral("carol")));
    store.upsert(record(QStringLiteral("carol's")));
    QVERIFY(store.writePending());

    AuthStore::shared().logout(AuthStore::LogoutReason::userInitiated);
    QTRY_COMPARE(store.currentUserId(), std::nullopt);
    QFile file(store.storeURL(QStringLiteral("carol")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(ChatSessionsStore::decodeFile(file.readAll()).size(), 1);
}

void TestChatApplication::quitWritesThePendingChange()
{
    PlatformServices services = platform();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    ChatSessionsStore& store = ChatSessionsStore::shared();
    store.setCurrentUser(QStringLiteral("dave"));
    QFile::remove(store.storeURL(QStringLiteral("dave")));
    store.upsert(record(QStringLiteral("last words")));
    // No time passes: the write is still waiting for its quiet period when the program ends.
    app.quit();
    QFile file(store.storeURL(QStringLiteral("dave")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto stored = ChatSessionsStore::decodeFile(file.readAll());
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).title, QStringLiteral("last words"));
}

QTEST_MAIN(TestChatApplication)
#include "tst_chat_application.moc"
