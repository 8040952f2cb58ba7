/*
 * Each test builds a fresh ChatFixture, usually binds a user with bind, then drives the
 * ChatWindowController through show, close, newSession, switchSession and deleteSession. It checks
 * the results in four places: the controller's window and session, the store's sessions, the
 * requests the fake service received, and the JSON in the user's file. Saving is asynchronous, so
 * tests call passPushDebounce and then wait with QTRY before they count requests or read files.
 * The two helpers below reach into the open window's shell and pane; they return null when no
 * window is open.
 */
#include "ChatFixture.h"
#include "chat/ChatComposer.h"
#include "chat/ChatErrorBanner.h"
#include "chat/ChatMessageList.h"
#include "chat/ChatQuoteCard.h"
#include "chat/ChatSessionsSidebar.h"
#include "chat/ChatWindowShell.h"
#include "chat/ChatWindowView.h"
#include "chat/SessionRow.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// The chat window's controller: opening, closing, switching, new and delete, with the sound, the
// notification and the quote; the window's keys; conversations ending mid-reply; and a change of
// account while the window is open.
class TestChatController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensANewStoredConversationWhenNoneIsStored();
    void closingAnUnusedNewConversationDeletesIt();
    void aCloseNotFromTheUserIsNeverRefused();
    void showOnAnOpenWindowOnlyBringsItForward();
    void showRestoresTheMostRecentWithItsQuote_data();
    void showRestoresTheMostRecentWithItsQuote();
    void newReusesOnlyAnUnusedNewConversation();
    void switchingToAnUnknownIdChangesNothing();
    void deletingTheShownConversationShowsTheMostRecent();
    void closingNeverDeletesARestoredConversation();
    void windowKeys_data();
    void windowKeys();
    void deletingTheShownConversationMidReply();
    void closingMidReplySavesThePartialReplyOnce();
    void switchingToTheSameConversationMidReplyKeepsThePartialReply();
    void aShowDuringTheFadeOpensANewWindow();
    void anotherAccountClosesTheWindow();
    void aLogoutKeepsTheWindowAndSavesTheReplyIntoTheLeavingAccount();
    void openedWhileTheFileIsReadShowsItsConversationsOnceIn();
};

namespace {
// findChild searches all of the window's descendants and returns the first ChatWindowShell, so
// this gives null both when no window is open and when the window has no shell yet.
ChatWindowShell* shellOf(ChatWindowController& c)
{
    return c.window() ? c.window()->findChild<ChatWindowShell*>() : nullptr;
}
// Callers dereference the result without checking it, so they use this only while a window is
// known to be shown.
ChatWindowView* paneOf(ChatWindowController& c)
{
    auto* shell = shellOf(c);
    return shell ? shell->pane() : nullptr;
}
} // namespace

// The store is empty, so show must create a conversation and store it at once, before any message.
// The sound and the notification each fire exactly once.
void TestChatController::opensANewStoredConversationWhenNoneIsStored()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(QStringLiteral("quoted words"));
    QWidget* window = f.controller->window();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("声笺 AI 对话"));
    QCOMPARE(f.sounds.played(), QStringList{"Blow"});
    QCOMPARE(f.posted, QStringList{"kova.chatOpened"});
    // Stored at once, with its quote.
    ChatSession* session = f.controller->session();
    QVERIFY(session);
    QCOMPARE(f.store->allSessions().size(), 1);
    QCOMPARE(f.store->allSessions().at(0).id, session->id());
    QCOMPARE(f.store->allSessions().at(0).attachedContext,
             std::optional<QString>(QStringLiteral("quoted words")));
    QCOMPARE(f.controller->currentSessionPublisher().id(), std::optional<QUuid>(session->id()));
    // Centred on the screen, at least the shell's minimum size.
    QVERIFY(window->width() >= 800 && window->height() >= 460);
    // QRect's centre uses integer halves of its right and bottom edges. For (0, 0, 1280, 800) that
    // is (1279 / 2, 799 / 2) = (639, 399), and the window's own centre must land on exactly that
    // point.
    QCOMPARE(window->geometry().center(), QRect(0, 0, 1280, 800).center());
    QCOMPARE(paneOf(*f.controller)->quoteCard()->quote(), QStringLiteral("quoted words"));
    // Passes either when the composer's input holds focus or when no widget in the application has
    // focus at all.
    QVERIFY(paneOf(*f.controller)->composer()->input()->hasFocus() || !QApplication::focusWidget());
}

// The conversation has no messages, so closing counts it as unused. It leaves the store at once
// and then goes to the service as a DELETE.
void TestChatController::closingAnUnusedNewConversationDeletesIt()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(std::nullopt);
    const QUuid id = f.controller->session()->id();
    QPointer<QWidget> window = f.controller->window();
    f.controller->close();
    QVERIFY(!f.controller->window());
    QVERIFY(!f.controller->session());
    // The id stays where the sidebar reads it.
    QCOMPARE(f.controller->currentSessionPublisher().id(), std::optional<QUuid>(id));
    QVERIFY(f.store->allSessions().isEmpty());
    f.passPushDebounce();
    // The DELETE is sent only after the push debounce passes, and then asynchronously, so the test
    // waits for it rather than checking once.
    QTRY_COMPARE(f.requests("DELETE").size(), 1);
    QCOMPARE(f.requests("DELETE").at(0).target, ChatFixture::target(id));
    // The window fades out, then goes.
    QTRY_VERIFY(!window);
}

// A direct QWidget::close skips the controller's own close path; close returning true means the
// widget accepted the event.
void TestChatController::aCloseNotFromTheUserIsNeverRefused()
{
    // As when the program closes its windows as it ends (the user's close, through the window
    // manager, fades out through the controller: see the stacking test on a real X server).
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(std::nullopt);
    QPointer<QWidget> window = f.controller->window();
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    // The controller drops its window pointer after the widget has closed, not in the same call,
    // so both checks wait.
    QTRY_VERIFY(!f.controller->window());
    QTRY_VERIFY(!window);
}

// No user is bound here; show still opens a window and a session.
void TestChatController::showOnAnOpenWindowOnlyBringsItForward()
{
    ChatFixture f;
    f.controller->show(QStringLiteral("first"));
    ChatSession* session = f.controller->session();
    QWidget* window = f.controller->window();
    // Both the missing quote and the whitespace-only quote are blank, so neither may replace the
    // quote the window opened with.
    for (const auto& blank : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" \t "))}) {
        f.controller->show(blank);
        QCOMPARE(session->attachedContext(), std::optional<QString>(QStringLiteral("first")));
    }
    // A quote that counts replaces the one shown, as given.
    f.controller->show(QStringLiteral("\nsecond "));
    QCOMPARE(session->attachedContext(), std::optional<QString>(QStringLiteral("\nsecond ")));
    QCOMPARE(f.controller->session(), session);
    QCOMPARE(f.controller->window(), window);
    // Three calls to show on one open window still play one sound and post one notification,
    // because only the first call opened a window.
    QCOMPARE(f.sounds.played().size(), 1);
    QCOMPARE(f.posted.size(), 1);
}

// Each row gives the quote passed to show and the quote the restored conversation must then hold.
// A blank quote, including one made only of U+3000 ideographic spaces, counts as absent and keeps
// the stored one.
void TestChatController::showRestoresTheMostRecentWithItsQuote_data()
{
    QTest::addColumn<std::optional<QString>>("quote");
    QTest::addColumn<std::optional<QString>>("shown");
    QTest::newRow("no quote keeps the stored one")
        << std::optional<QString>() << std::optional<QString>(QStringLiteral("stored quote"));
    QTest::newRow("a blank quote too") << std::optional<QString>(QStringLiteral("  "))
                                       << std::optional<QString>(QStringLiteral("stored quote"));
    QTest::newRow("ideographic spaces only too") << std::optional<QString>(QStringLiteral("\u3000\u3000"))
                                                 << std::optional<QString>(QStringLiteral("stored quote"));
    QTest::newRow("a new quote replaces it")
        << std::optional<QString>(QStringLiteral("new")) << std::optional<QString>(QStringLiteral("new"));
}

// Two stored conversations; show must pick the one upserted last, and must not store a new one.
void TestChatController::showRestoresTheMostRecentWithItsQuote()
{
    QFETCH(std::optional<QString>, quote);
    QFETCH(std::optional<QString>, shown);
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto older = f.record(QStringLiteral("older"), 0, {f.message("user", "a")});
    auto recent = f.record(QStringLiteral("recent"), 0, {f.message("user", "b")});
    recent.attachedContext = QStringLiteral("stored quote");
    f.store->upsert(older);
    // Moving the fake clock one second gives recent a later update time than older, so "most
    // recent" has exactly one answer.
    f.h.clock.advance(1s);
    f.store->upsert(recent);
    f.controller->show(quote);
    QCOMPARE(f.controller->session()->id(), recent.id);
    QCOMPARE(f.controller->session()->attachedContext(), shown);
    QCOMPARE(f.store->allSessions().size(), 2); // nothing new stored
    QCOMPARE(f.sounds.played(), QStringList{"Blow"});
    QCOMPARE(f.posted.size(), 1);
}

// newSession reuses the shown conversation only while it has no messages. When a quote is given,
// it replaces the quote on the reused conversation.
void TestChatController::newReusesOnlyAnUnusedNewConversation()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(std::nullopt);
    ChatSession* first = f.controller->session();
    const QUuid id = first->id();
    f.controller->newSession(std::nullopt);
    QCOMPARE(f.controller->session(), first);
    f.controller->newSession(QStringLiteral("a quote"));
    QCOMPARE(f.controller->session(), first);
    QCOMPARE(first->attachedContext(), std::optional<QString>(QStringLiteral("a quote")));
    QCOMPARE(f.store->allSessions().size(), 1);

    // Once it has a message, "new" makes another one.
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"ok"}));
    first->send(QStringLiteral("hello"));
    // Waiting until the reply ends makes sure the message is in the session before newSession
    // checks whether the conversation is unused.
    QTRY_VERIFY(!first->isBusy());
    f.controller->newSession(std::nullopt);
    QVERIFY(f.controller->session()->id() != id);
    QCOMPARE(f.store->allSessions().size(), 2);
}

// An id the store does not hold leaves the shown conversation in place and stores nothing new.
void TestChatController::switchingToAnUnknownIdChangesNothing()
{
    ChatFixture f;
    f.controller->show(std::nullopt);
    ChatSession* session = f.controller->session();
    f.controller->switchSession(QUuid::createUuid());
    QCOMPARE(f.controller->session(), session);
    QCOMPARE(f.store->allSessions().size(), 1);
}

// Deleting the conversation that is not shown leaves the window alone. Deleting the shown one
// falls back to the most recent that is left; deleting the last one creates a new stored
// conversation, so an open window always has a session.
void TestChatController::deletingTheShownConversationShowsTheMostRecent()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    const auto a = f.record(QStringLiteral("a"), 10, {f.message("user", "a")});
    const auto b = f.record(QStringLiteral("b"), 5, {f.message("user", "b")});
    f.store->upsert(a);
    f.h.clock.advance(1s);
    f.store->upsert(b);
    f.controller->show(std::nullopt);
    QCOMPARE(f.controller->session()->id(), b.id);
    // Another one: the window does not change.
    f.controller->deleteSession(a.id);
    QCOMPARE(f.controller->session()->id(), b.id);
    // The shown one: the most recent left, then a new stored one.
    f.store->upsert(a);
    f.controller->deleteSession(b.id);
    QCOMPARE(f.controller->session()->id(), a.id);
    f.controller->deleteSession(a.id);
    QVERIFY(f.controller->session());
    QCOMPARE(f.store->allSessions().size(), 1);
    QCOMPARE(f.store->allSessions().at(0).id, f.controller->session()->id());
    QVERIFY(f.controller->window()->isVisible());
}

// The service returns one conversation whose single message has an id that is not a UUID. The
// store keeps the conversation without that message, so it is empty, yet it was restored and not
// made here.
void TestChatController::closingNeverDeletesARestoredConversation()
{
    ChatFixture f;
    // On the service, with messages this program cannot read: it arrives without them.
    const QByteArray row =
        R"({"sessions":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"from elsewhere",
        "createdAt":"2026-01-01T08:00:00Z","updatedAt":"2026-01-01T08:00:00Z",
        "messages":[{"id":"not-a-uuid","role":"user","content":"x","createdAt":"2026-01-01T08:00:00Z"}]}]})";
    f.h.service.setReply("GET", "/api/me/chat/sessions", Reply::raw(row, 200, "application/json"));
    QVERIFY(f.bind(QStringLiteral("u1")));
    // The pull must finish successfully before the conversation is in the store.
    QVERIFY(finish(start(f.store->pullFromServer())));
    QCOMPARE(f.store->allSessions().size(), 1);
    f.controller->show(std::nullopt);
    QVERIFY(f.controller->session()->messages().isEmpty());
    // The restored conversation is empty but is not treated as an unused new one, so newSession
    // creates another rather than reusing it.
    f.controller->newSession(std::nullopt); // not reused as if new
    f.controller->switchSession(QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    f.controller->close();
    f.passPushDebounce();
    QCOMPARE(f.store->allSessions().size(), 1);
    QCOMPARE(f.store->allSessions().at(0).title, QStringLiteral("from elsewhere"));
    // The DELETE targets are checked by their ending, because ChatFixture::target's full format is
    // not assumed here; none may name the restored id.
    for (const auto& r : f.requests("DELETE"))
        QVERIFY(!r.target.endsWith("0F8FAD5B-D9CB-469F-A165-70867728950E"));
}

// Esc, Control+W and Control+. close the window. Control+Shift+W and a plain letter must not close
// it, so the modifiers have to match exactly.
void TestChatController::windowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("Control+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
    QTest::newRow("Control+.") << int(Qt::Key_Period) << int(Qt::ControlModifier) << true;
    QTest::newRow("Control+Shift+W") << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                     << false;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
}

void TestChatController::windowKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    ChatFixture f;
    f.controller->show(std::nullopt);
    QWidget* window = f.controller->window();
    window->activateWindow();
    // The window must be active so that the key click reaches the window's shortcuts through the
    // focused input.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QLineEdit* input = paneOf(*f.controller)->composer()->input();
    input->setFocus();
    QTest::keyClick(input, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Closed after the key has been handled.
    f.spin(5);
    QCOMPARE(f.controller->window() == nullptr, closes);
}

// showMidReply opens a conversation whose reply has received its first text while the service
// holds back the rest.
void TestChatController::deletingTheShownConversationMidReply()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    ChatSession* session = f.showMidReply(QStringLiteral("part"), QStringLiteral(" rest"));
    QVERIFY(session);
    const QUuid id = session->id();

    f.controller->deleteSession(id);
    QVERIFY(f.controller->session()->id() != id);
    // The transfer is given up, and nothing brings the deleted conversation back.
    QTRY_COMPARE(f.h.service.heldChunkCount(), 0); // the stream was closed
    // The stream is already closed, so released chunks must not append to any session or store the
    // deleted conversation again.
    f.h.service.releaseChunks(2);
    f.passPushDebounce();
    QVERIFY(!f.store->session(id));
    for (const auto& v : f.fileJson(QStringLiteral("u1")))
        QVERIFY(v.toObject().value("id").toString() != ChatFixture::idText(id));
    QTRY_COMPARE(f.requests("DELETE").size(), 1);
    QCOMPARE(f.requests("DELETE").at(0).target, ChatFixture::target(id));
    // A PUT for the deleted id would put it back on the service, so none may be sent, not even one
    // queued earlier.
    for (const auto& r : f.requests("PUT"))
        QVERIFY(r.target != ChatFixture::target(id));
}

void TestChatController::closingMidReplySavesThePartialReplyOnce()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    ChatSession* session = f.showMidReply(QStringLiteral("partial"), QStringLiteral(" never"));
    QVERIFY(session);
    const QUuid id = session->id();
    // Pushes the user's message first, so the count taken next leaves out that PUT and only counts
    // the save caused by the close.
    f.passPushDebounce(); // the user's message went up
    const int putsBefore = int(f.requests("PUT").size());

    f.controller->close();
    QTRY_COMPARE(f.h.service.heldChunkCount(), 0); // the stream was closed
    f.h.service.releaseChunks(2);
    f.passPushDebounce();
    // Exactly one more PUT carries the partial reply.
    QTRY_COMPARE(int(f.requests("PUT").size()), putsBefore + 1);
    // Spinning the loop again and counting once more catches a second, late save of the same
    // conversation.
    f.spin();
    QCOMPARE(int(f.requests("PUT").size()), putsBefore + 1);
    const auto messages = f.requests("PUT").last().json().value("messages").toArray();
    // Two messages: the question and the partial answer. The held " never" was never received, so
    // it must not appear.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(1).toObject().value("content").toString(), QStringLiteral("partial"));
    const auto file = f.fileJson(QStringLiteral("u1"));
    QCOMPARE(file.size(), 1);
    QCOMPARE(file.at(0).toObject().value("id").toString(), ChatFixture::idText(id));
    QCOMPARE(file.at(0).toObject().value("messages").toArray().size(), 2);
}

// Clicking the row already shown rebuilds the session from the store and ends its reply, keeping
// the text received so far. The pane and the composer, with their unsent text, stay as they were.
void TestChatController::switchingToTheSameConversationMidReplyKeepsThePartialReply()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    ChatSession* session = f.showMidReply(QStringLiteral("so far"), QStringLiteral(" later"));
    QVERIFY(session);
    const QUuid id = session->id();
    QLineEdit* input = paneOf(*f.controller)->composer()->input();
    input->setText(QStringLiteral("typed meanwhile"));

    // A click on the row already shown.
    f.controller->switchSession(id);
    ChatSession* rebuilt = f.controller->session();
    QCOMPARE(rebuilt->id(), id);
    QVERIFY(!rebuilt->isBusy());
    QCOMPARE(rebuilt->messages().size(), 2);
    QCOMPARE(rebuilt->messages().at(1).content, QStringLiteral("so far"));
    // The pane stays, with what was typed.
    QCOMPARE(paneOf(*f.controller)->composer()->input(), input);
    QCOMPARE(input->text(), QStringLiteral("typed meanwhile"));
    QCOMPARE(paneOf(*f.controller)->session(), rebuilt);
    // Chunks released after the rebuild belong to the abandoned stream, so the rebuilt session's
    // text must stay unchanged.
    f.h.service.releaseChunks(2);
    f.spin();
    QCOMPARE(rebuilt->messages().at(1).content, QStringLiteral("so far"));
}

// close starts a fade; a show during that fade does not revive the fading window but opens a new
// one, with its own sound and notification.
void TestChatController::aShowDuringTheFadeOpensANewWindow()
{
    ChatFixture f;
    f.controller->show(std::nullopt);
    QPointer<QWidget> fading = f.controller->window();
    f.controller->close();
    f.controller->show(QStringLiteral("again"));
    QWidget* fresh = f.controller->window();
    QVERIFY(fresh && fresh != fading);
    QCOMPARE(f.sounds.played().size(), 2);
    QCOMPARE(f.posted.size(), 2);
    // The fading one goes on its own; the new one stays and keeps its conversation.
    QTRY_VERIFY(!fading);
    QVERIFY(f.controller->window() == fresh && fresh->isVisible());
    QCOMPARE(paneOf(*f.controller)->session(), f.controller->session());
}

// Binding a different account closes the window and drops the session. A's conversation and quote
// stay in A's file, and B starts from a conversation of its own.
void TestChatController::anotherAccountClosesTheWindow()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("A")));
    f.controller->show(QStringLiteral("A's selection"));
    ChatSession* session = f.controller->session();
    const QUuid aId = session->id();
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"answer"}));
    session->send(QStringLiteral("A's question"));
    QTRY_VERIFY(!session->isBusy());

    QVERIFY(f.bind(QStringLiteral("B")));
    QVERIFY(!f.controller->window());
    QVERIFY(!f.controller->session());
    // Lets A's pending changes reach A's file before B's conversation is created.
    f.passPushDebounce();
    f.controller->show(std::nullopt);
    // B starts with a conversation of B's own.
    QVERIFY(f.controller->session()->id() != aId);
    QVERIFY(!f.controller->session()->attachedContext());
    f.passPushDebounce();
    QCOMPARE(f.fileJson(QStringLiteral("B")).size(), 1);
    // The key must be absent, not just empty, so that none of A's quote carries over into B's
    // file.
    QVERIFY(!f.fileJson(QStringLiteral("B")).at(0).toObject().contains("attachedContext"));
    QCOMPARE(f.fileJson(QStringLiteral("A")).at(0).toObject().value("attachedContext").toString(),
             QStringLiteral("A's selection"));
}

// Removing the stored token and binding no user signs the account out. The window and session
// stay, the reply is ended, and the partial text is saved to A's file.
void TestChatController::aLogoutKeepsTheWindowAndSavesTheReplyIntoTheLeavingAccount()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("A")));
    ChatSession* session = f.showMidReply(QStringLiteral("half"), QStringLiteral(" rest"));
    QVERIFY(session);

    f.h.auth.deleteSecret(AuthStore::jwtAccount);
    QVERIFY(f.bind(std::nullopt));
    // The window stays; the reply ended and A's file holds it.
    QVERIFY(f.controller->window());
    QCOMPARE(f.controller->session(), session);
    QVERIFY(!session->isBusy());
    const auto file = f.fileJson(QStringLiteral("A"));
    QCOMPARE(file.size(), 1);
    QCOMPARE(file.at(0).toObject().value("messages").toArray().at(1).toObject().value("content").toString(),
             QStringLiteral("half"));
    // Signed out, a send says so.
    paneOf(*f.controller)->composer()->input()->setText(QStringLiteral("more"));
    // submit goes through the pane as the composer would. With no token, the send fails with the
    // sign-in message, and the banner shows it inside the window.
    paneOf(*f.controller)->submit();
    QTRY_VERIFY(session->errorMessage().has_value());
    QCOMPARE(*session->errorMessage(), QStringLiteral("登录已过期，请重新登录后再试。"));
    QVERIFY(paneOf(*f.controller)->errorBanner()->isVisibleTo(f.controller->window()));
}

QTEST_MAIN(TestChatController)
void TestChatController::openedWhileTheFileIsReadShowsItsConversationsOnceIn()
{
    ChatFixture f;
    const auto older =
        f.record(QStringLiteral("older"), 20, {f.message(QStringLiteral("user"), QStringLiteral("a"))});
    const auto recent =
        f.record(QStringLiteral("recent"), 10, {f.message(QStringLiteral("user"), QStringLiteral("b"))});
    QVERIFY(f.writeFile(QStringLiteral("u1"), ChatSessionsStore::encodeFile({older, recent})));
    f.store->setCurrentUser(QStringLiteral("u1"));
    // The read has not finished right after setCurrentUser; the show below relies on this.
    QVERIFY(f.store->isLoading());
    // Opened before the file is in: a new conversation, with the quote.
    f.controller->show(QStringLiteral("quoted"));
    const QUuid made = f.controller->session()->id();
    QVERIFY(f.controller->session()->messages().isEmpty());

    // Once in, the window shows the most recent stored conversation (keeping the quote), the
    // unused new one is gone, and the sidebar lists what the file held.
    QTRY_VERIFY(!f.store->isLoading());
    QCOMPARE(f.controller->session()->id(), recent.id);
    // The quote given while loading moves to the restored conversation, and the empty conversation
    // made meanwhile is deleted.
    QCOMPARE(f.controller->session()->attachedContext(), std::optional<QString>(QStringLiteral("quoted")));
    QVERIFY(!f.store->session(made));
    // The sidebar lists only the two conversations from the file, each once, and not the deleted
    // one.
    QCOMPARE(shellOf(*f.controller)->sidebar()->sessions().size(), 2);
    QCOMPARE(paneOf(*f.controller)->session()->id(), recent.id);
}

#include "tst_chat_controller.moc"
