#include "FakePlatform.h"
#include "app/Application.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "platform/PlatformServices.h"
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

QTEST_MAIN(TestChatApplication)
#include "tst_chat_application.moc"
