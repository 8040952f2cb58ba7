#include "ChatFixture.h"
#include "FlowHarness.h"
#include "chat/ChatComposer.h"
#include "chat/ChatWindowShell.h"
#include "chat/ChatWindowView.h"

#include <QJsonDocument>
#include <QLineEdit>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;
Q_DECLARE_METATYPE(std::optional<QString>)

// The chat within the program: the chat shortcut, and the conversation store following the
// account at start-up, at sign-in and at logout, with the chat window open across the changes.
class TestChatAccount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { quietOffscreenPlatform(); }
    void startUpBindsAndPulls_data();
    void startUpBindsAndPulls();
    void signInBindsAndPulls();
    void chatShortcut_data();
    void chatShortcut();
    void chatShortcutClosesAnOpenWindow();
    void forcedLogoutKeepsTheWindowAndUnbindsAfterTheAlert();
    void anotherAccountNeverSeesTheFirstOnesConversation();
    void anUnusedConversationLeftAtLogoutGoesAtTheNextSignIn();
};

namespace {
ChatWindowView* paneOf(ChatWindowController& c)
{
    auto* shell = c.window() ? c.window()->findChild<ChatWindowShell*>() : nullptr;
    return shell ? shell->pane() : nullptr;
}
int pulls(const FlowHarness& h)
{
    return int(h.service.requests("GET", "/api/me/chat/sessions").size());
}
} // namespace

void TestChatAccount::startUpBindsAndPulls_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("cachedUser");
    QTest::addColumn<std::optional<QString>>("bound"); // the account the store follows, none: unbound
    const std::optional<QString> unbound;
    QTest::newRow("token and user") << true << true << std::optional<QString>(QStringLiteral("user-7"));
    QTest::newRow("token, no cached user") << true << false << unbound;
    QTest::newRow("no token") << false << true << unbound;
}

void TestChatAccount::startUpBindsAndPulls()
{
    QFETCH(bool, token);
    QFETCH(bool, cachedUser);
    QFETCH(std::optional<QString>, bound);
    FlowHarness h(token);
    if (cachedUser)
        h.auth.setUser(signedInUser(QStringLiteral("user-7")));
    h.build();
    // A bound store pulls the account's conversations once.
    const int expectedPulls = int(bound.has_value());
    QVERIFY(h.settle([&] { return pulls(h) == expectedPulls; }));
    h.spin();
    QCOMPARE(h.chatStore.currentUserId(), bound);
    QCOMPARE(pulls(h), expectedPulls);
}

void TestChatAccount::signInBindsAndPulls()
{
    FlowHarness h(false);
    h.build();
    QVERIFY(!h.chatStore.currentUserId());
    h.auth.writeSecret(QStringLiteral("tok-2"), AuthStore::jwtAccount);
    h.auth.notifyLoginStateChanged();
    h.auth.setUser(signedInUser(QStringLiteral("user-9")));
    QVERIFY(h.settle([&] { return pulls(h) == 1; }));
    QCOMPARE(h.chatStore.currentUserId(), std::optional<QString>(QStringLiteral("user-9")));
}

void TestChatAccount::chatShortcut_data()
{
    QTest::addColumn<QString>("selection"); // null: nothing selected
    QTest::addColumn<std::optional<QString>>("quote");
    QTest::newRow("trimmed") << "  text \n" << std::optional<QString>(QStringLiteral("text"));
    QTest::newRow("blank") << " \n " << std::optional<QString>();
    QTest::newRow("nothing selected") << QString() << std::optional<QString>();
}

void TestChatAccount::chatShortcut()
{
    QFETCH(QString, selection);
    QFETCH(std::optional<QString>, quote);
    FlowHarness h;
    h.auth.setUser(signedInUser(QStringLiteral("user-7")));
    h.selection = selection;
    h.build();
    Q_EMIT h.hotkeys.chatShortcutPressed();
    QVERIFY(h.settle([&] { return h.chatWindows.window() != nullptr; }));
    QVERIFY(h.chatWindows.window()->isVisible());
    QCOMPARE(h.chatWindows.session()->attachedContext(), quote);
    QCOMPARE(h.sounds.played().count(QStringLiteral("Blow")), 1);
    // The copy chord went to the application in front.
    QCOMPARE(h.synthesizer.posted.count(KeySynthesizer::Chord::copy), 1);
}

void TestChatAccount::chatShortcutClosesAnOpenWindow()
{
    FlowHarness h;
    h.selection = QStringLiteral("first");
    h.build();
    QStringList opened;
    QObject::connect(&h.chatWindows, &ChatWindowController::chatOpened,
                     [&] { opened << QStringLiteral("kova.chatOpened"); });
    Q_EMIT h.hotkeys.chatShortcutPressed();
    QVERIFY(h.settle([&] { return h.chatWindows.window() != nullptr; }));
    // Pressed again while it shows: it closes, without copying anything.
    Q_EMIT h.hotkeys.chatShortcutPressed();
    QVERIFY(h.settle([&] { return h.chatWindows.window() == nullptr; }));
    QCOMPARE(h.synthesizer.posted.count(KeySynthesizer::Chord::copy), 1);
    // And again: it opens once more, with the new selection.
    h.selection = QStringLiteral("second");
    Q_EMIT h.hotkeys.chatShortcutPressed();
    QVERIFY(h.settle([&] { return h.chatWindows.window() != nullptr; }));
    QCOMPARE(h.chatWindows.session()->attachedContext(), std::optional<QString>(QStringLiteral("second")));
    QCOMPARE(opened.size(), 2);
}

void TestChatAccount::forcedLogoutKeepsTheWindowAndUnbindsAfterTheAlert()
{
    FlowHarness h;
    h.auth.setUser(signedInUser(QStringLiteral("A")));
    h.alerts.holdAnswers = true;
    auto held = ChatFixture::reply({"half", " rest"});
    held.holdChunks = true;
    h.service.setReply("POST", "/api/llm/chat", held);
    h.build();
    QVERIFY(h.settle([&] { return pulls(h) == 1; }));
    h.chatWindows.show(QStringLiteral("A's selection"));
    ChatSession* session = h.chatWindows.session();
    session->send(QStringLiteral("A's question"));
    QVERIFY(h.settle([&] { return h.service.heldChunkCount() == 3; }));
    h.service.releaseChunks(1);
    QVERIFY(h.settle([&] { return session->messages().at(1).content == QLatin1String("half"); }));

    h.auth.logout(AuthStore::LogoutReason::sessionExpired);
    QVERIFY(h.settle([&] { return !h.alerts.alerts.isEmpty(); }));
    // The logout's clean-up (on the account store's loggedOut, delivered before the forced
    // logout's reason) has unbound the store already; the sign-in waits for the answer.
    QCOMPARE(h.chatStore.currentUserId(), std::nullopt);
    QVERIFY(!h.loginWindow.window());
    h.alerts.answerPending(0);
    QVERIFY(h.settle([&] { return h.loginWindow.window() != nullptr; }));
    // The window stays, the reply ended, A's file holds the conversation's last state.
    QVERIFY(h.chatWindows.window() && h.chatWindows.window()->isVisible());
    QCOMPARE(h.chatWindows.session(), session);
    QVERIFY(!session->isBusy());
    h.chatStore.flush();
    QFile file(h.chatStore.storeURL(QStringLiteral("A")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto stored = ChatSessionsStore::decodeFile(file.readAll());
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).messages.size(), 2);
    QCOMPARE(stored.at(0).messages.at(1).content, QStringLiteral("half"));
    // Its upload could not go any more: the file says that it still waits for it.
    file.seek(0);
    ChatSessionsStore::SyncStates states;
    ChatSessionsStore::decodeFile(file.readAll(), &states);
    QVERIFY(!states.value(stored.at(0).id).syncedAt);
    // A send now says that the login has expired.
    QLineEdit* input = paneOf(h.chatWindows)->composer()->input();
    input->setText(QStringLiteral("still there?"));
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(h.settle([&] { return session->errorMessage().has_value(); }));
    QCOMPARE(*session->errorMessage(), QStringLiteral("登录已过期，请重新登录后再试。"));
    QCOMPARE(h.service.requests("POST", "/api/llm/chat").size(), 1);
}

void TestChatAccount::anotherAccountNeverSeesTheFirstOnesConversation()
{
    FlowHarness h;
    h.auth.setUser(signedInUser(QStringLiteral("A")));
    h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"A's answer"}));
    h.build();
    QVERIFY(h.settle([&] { return pulls(h) == 1; }));
    h.chatWindows.show(QStringLiteral("A's selection"));
    ChatSession* session = h.chatWindows.session();
    const QString aId = session->id().toString(QUuid::WithoutBraces).toUpper();
    session->send(QStringLiteral("A's question"));
    QVERIFY(h.settle([&] { return !session->isBusy(); }));

    // A signs out from the menu; the window stays open. B signs in.
    h.auth.logout(AuthStore::LogoutReason::userInitiated);
    QVERIFY(h.settle([&] { return !h.chatStore.currentUserId(); }));
    QVERIFY(h.chatWindows.window());
    h.service.clearRequests();
    h.auth.writeSecret(QStringLiteral("tok-B"), AuthStore::jwtAccount);
    h.auth.notifyLoginStateChanged();
    h.auth.setUser(signedInUser(QStringLiteral("B")));
    QVERIFY(
        h.settle([&] { return h.chatStore.currentUserId() == std::optional<QString>(QStringLiteral("B")); }));
    // Closed before anything could be sent.
    QVERIFY(!h.chatWindows.window());

    // B uses the chat.
    h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"B's answer"}));
    h.chatWindows.show(std::nullopt);
    ChatSession* mine = h.chatWindows.session();
    QVERIFY(mine->id().toString(QUuid::WithoutBraces).toUpper() != aId);
    mine->send(QStringLiteral("B's question"));
    QVERIFY(h.settle([&] { return !mine->isBusy(); }));
    h.clock.advance(1s);
    h.spin();
    h.chatStore.flush();

    QFile bFile(h.chatStore.storeURL(QStringLiteral("B")));
    QVERIFY(bFile.open(QIODevice::ReadOnly));
    const QByteArray bBytes = bFile.readAll();
    QVERIFY(!bBytes.contains(aId.toUtf8()));
    QVERIFY(!bBytes.contains("A's"));
    QVERIFY(h.settle([&] {
        return !h.service
                    .requests("PUT", "/api/me/chat/sessions/" +
                                         mine->id().toString(QUuid::WithoutBraces).toUpper().toLatin1())
                    .isEmpty();
    }));
    for (const auto& r : h.service.requests()) {
        QVERIFY2(!r.target.contains(aId.toLatin1()), r.target.constData());
        QVERIFY2(!r.body.contains("A's"), r.body.constData());
    }
    // A's own file kept A's conversation.
    QFile aFile(h.chatStore.storeURL(QStringLiteral("A")));
    QVERIFY(aFile.open(QIODevice::ReadOnly));
    QVERIFY(aFile.readAll().contains("A's answer"));
}

void TestChatAccount::anUnusedConversationLeftAtLogoutGoesAtTheNextSignIn()
{
    FlowHarness h;
    h.auth.setUser(signedInUser(QStringLiteral("A")));
    h.build();
    QVERIFY(h.settle([&] { return pulls(h) == 1; }));
    // A new conversation, opened and never used; the service has it already.
    h.chatWindows.show(std::nullopt);
    const QUuid unused = h.chatWindows.session()->id();
    const QByteArray target =
        "/api/me/chat/sessions/" + unused.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    h.clock.advance(1s);
    QVERIFY(h.settle([&] { return !h.service.requests("PUT", target).isEmpty(); }));
    h.service.setReply(
        "GET", "/api/me/chat/sessions",
        Reply::json(QJsonObject{{"sessions", QJsonDocument::fromJson(ChatSessionsStore::encodeFile(
                                                                         {*h.chatStore.session(unused)}))
                                                 .array()}}));

    // A signs out with the window open (its deletion could not reach the service any more) and
    // signs in again.
    h.auth.logout(AuthStore::LogoutReason::userInitiated);
    QVERIFY(h.settle([&] { return !h.chatStore.currentUserId(); }));
    // The logout's own follow-ups run to their end before anyone can sign in again; one still
    // queued would find the new sign-in and bind the account a second time.
    h.spin();
    h.chatWindows.close();
    h.auth.writeSecret(QStringLiteral("tok-A2"), AuthStore::jwtAccount);
    h.auth.notifyLoginStateChanged();
    h.auth.setUser(signedInUser(QStringLiteral("A")));
    QVERIFY(h.settle([&] { return pulls(h) == 2; }));
    // The draft is found once the file is in (it is read off the window's thread); its deletion
    // is scheduled then.
    QVERIFY(h.settle([&] { return !h.chatStore.isLoading(); }));
    h.clock.advance(1s);
    // Gone here and on the service; the pull did not bring it back.
    QVERIFY(h.settle([&] { return !h.service.requests("DELETE", target).isEmpty(); }));
    QVERIFY(!h.chatStore.session(unused));
    h.chatWindows.show(std::nullopt);
    QVERIFY(h.chatWindows.session()->id() != unused);
}

QTEST_MAIN(TestChatAccount)
#include "tst_chat_account.moc"
