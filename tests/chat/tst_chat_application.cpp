#include "FakeKovaService.h"
#include "FakePlatform.h"
#include "app/Application.h"
#include "chat/ChatSession.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "platform/PlatformServices.h"
#include "service/AuthStore.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <csignal>

// The chat as the application builds it: its shared store and window controller, the logout's
// clean-up, the last conversation change written at quit, and quitting with the chat window open.
class TestChatApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sharedObjects();
    void logoutUnbindsAfterWritingTheLeavingUsersChanges();
    void quitWritesThePendingChange();
    void quitWithTheChatWindowOpen_data();
    void quitWithTheChatWindowOpen();

private:
    static StoredChatSession record(const QString& title);

    FakePlatform m_fake;
};

StoredChatSession TestChatApplication::record(const QString& title)
{
    const QDateTime at = QDateTime::currentDateTimeUtc();
    return {QUuid::createUuid(), title, at, at, {}, std::nullopt};
}

void TestChatApplication::initTestCase()
{
    m_fake.prepareSignedInStart();
}

void TestChatApplication::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestChatApplication::sharedObjects()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    QVERIFY(Installed<ChatSessionsStore>::find());
    QVERIFY(Installed<ChatWindowController>::find());
    QVERIFY(!ChatWindowController::shared().window());
}

void TestChatApplication::logoutUnbindsAfterWritingTheLeavingUsersChanges()
{
    PlatformServices services = m_fake.services();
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
    PlatformServices services = m_fake.services();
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

// How a row ends the program.
using QuitTrigger = std::function<void(Application&)>;
Q_DECLARE_METATYPE(QuitTrigger)

void TestChatApplication::quitWithTheChatWindowOpen_data()
{
    QTest::addColumn<QuitTrigger>("trigger");
    QTest::addColumn<bool>("streaming");
    const QuitTrigger quit = [](Application& app) { app.quit(); };
    const QuitTrigger sigterm = [](Application&) { ::raise(SIGTERM); };
    QTest::newRow("quit, idle after a reply") << quit << false;
    QTest::newRow("quit, reply streaming") << quit << true;
    QTest::newRow("SIGTERM, idle after a reply") << sigterm << false;
    QTest::newRow("SIGTERM, reply streaming") << sigterm << true;
}

void TestChatApplication::quitWithTheChatWindowOpen()
{
    QFETCH(QuitTrigger, trigger);
    QFETCH(bool, streaming);
    FakeKovaService service;
    QVERIFY(service.listen());
    service.installDefaultRoutes();
    QList<QByteArray> chunks{"data: {\"delta\":\"partial\"}\n\n", "data: {\"delta\":\" rest\"}\n\n",
                             "data: [DONE]\n\n"};
    auto reply = FakeKovaService::Reply::events(chunks);
    reply.holdChunks = streaming;
    service.setReply("POST", "/api/llm/chat", reply);
    // Signed in again (an earlier case signed out), against this service.
    m_fake.prepareSignedInStart();
    qputenv("TALVORI_API_URL", service.baseUrl().toString().toUtf8());

    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    ChatSessionsStore& store = ChatSessionsStore::shared();
    QFile::remove(store.storeURL(QStringLiteral("erin"))); // an earlier case's
    store.setCurrentUser(QStringLiteral("erin"));
    ChatWindowController& chat = ChatWindowController::shared();
    chat.show(std::nullopt);
    QVERIFY(chat.window() && chat.window()->isVisible());
    ChatSession* session = chat.session();
    session->send(QStringLiteral("question"));
    // The service's answers may take a while on a loaded machine.
    constexpr int answered = 20'000;
    if (streaming) {
        QTRY_COMPARE_WITH_TIMEOUT(service.heldChunkCount(), 3, answered);
        service.releaseChunks(1);
        QTRY_COMPARE_WITH_TIMEOUT(session->messages().value(1).content, QStringLiteral("partial"), answered);
        QVERIFY(session->isBusy());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!session->isBusy(), answered);
        QVERIFY2(!session->errorMessage(), qPrintable(session->errorMessage().value_or(QString())));
    }
    // No time passes on the program's clock: the write still waits for its quiet period.
    QVERIFY(store.writePending() || streaming);

    // The quit must not wait for what never comes here: the write's quiet period (no time passes
    // on the program's clock) and the rest of a streaming reply (the service holds it back). A quit
    // that waited would not end the program; the watchdog then ends the loop.
    bool gaveUp = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            watchdog.start(5000);
            trigger(app);
        },
        Qt::QueuedConnection);
    const int status = QCoreApplication::exec();
    QVERIFY2(!gaveUp, "the program did not end");
    QCOMPARE(status, 0);

    // Everything reached the file, the partial reply included, marked as waiting for its upload.
    QFile file(store.storeURL(QStringLiteral("erin")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    ChatSessionsStore::SyncStates states;
    const auto stored = ChatSessionsStore::decodeFile(file.readAll(), &states);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).messages.size(), 2);
    QCOMPARE(stored.at(0).messages.at(0).content, QStringLiteral("question"));
    QCOMPARE(stored.at(0).messages.at(1).content,
             streaming ? QStringLiteral("partial") : QStringLiteral("partial rest"));
    QVERIFY(!states.value(stored.at(0).id).syncedAt);
}

QTEST_MAIN(TestChatApplication)
#include "tst_chat_application.moc"
