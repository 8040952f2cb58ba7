/*
 * Tests for ChatSession, run through ChatFixture against a fake service that answers POST
 * /api/llm/chat with scripted replies. The static requestMessages is checked directly: the system
 * prompt comes first, then an optional quote as a second system message, then as much history as a
 * character budget allows, counted back from the newest. Live sessions are driven by send, which
 * turns busy at once; QTRY waits let the event loop finish the stream before the test reads the
 * session and the store. Replies with holdChunks keep each chunk until releaseChunks, so a test
 * can look at the state between pieces, cancel mid-stream or destroy the session while a transfer
 * is open.
 */
#include "ChatFixture.h"
#include "foundation/L10n.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// One conversation: what it sends, how the streamed reply lands in it and what the user reads
// when it fails, its title, cancelling, and which account it saves into.
class TestChatSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void systemPrompt();
    void quoteIsSentWhenNotBlank_data();
    void quoteIsSentWhenNotBlank();
    void blankQuoteIsNotSent_data();
    void blankQuoteIsNotSent();
    void historyBudget_data();
    void historyBudget();
    void replyOutcomes_data();
    void replyOutcomes();
    void aReplyPastTheSizeCapSaysSo();
    void piecesLandInOrderAndNothingIsSavedWhileStreaming();
    void titles_data();
    void titles();
    void blankOrBusySendsAreIgnored();
    void cancelEndsTheReplyAtOnce();
    void aCancelledReplyThatResumesChangesNothing();
    void destroyingAConversationAbortsItsTransfer();
    void restoring();
    void savesOnlyIntoItsOwnAccount();
};

namespace {
// The contents of a conversation's messages, oldest first.
template <typename Message> QStringList contents(const QList<Message>& messages)
{
    QStringList out;
    for (const Message& m : messages)
        out << m.content;
    return out;
}
// The JSON shape each entry of requestMessages takes, so a whole entry can be compared at once.
QJsonObject message(const QString& role, const QString& content)
{
    return {{"role", role}, {"content", content}};
}
// Roles alternate user, assistant, user… by index, and each content is a run of one CJK character,
// so a length is also the character count the budget sees. The trailing false matches the other
// ChatMessage literals in this file.
QList<ChatMessage> history(const QList<int>& lengths)
{
    QList<ChatMessage> out;
    for (int i = 0; i < lengths.size(); ++i)
        out.append({QUuid::createUuid(), i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                    QString(lengths.at(i), QChar(u'字')), false});
    return out;
}
} // namespace

void TestChatSession::systemPrompt()
{
    const QStringList lines = ChatSession::systemPrompt.split(QLatin1Char('\n'));
    // The prompt is five lines joined by single line breaks; only the third line is pinned word
    // for word.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(2),
             QStringLiteral("2. 直接给出答案，不要开场白（\"好的\"、\"当然\"、\"Sure!\" 等）。"));
    QVERIFY(!ChatSession::systemPrompt.endsWith(QLatin1Char('\n')));
    // With no quote, one three-character message gives exactly two entries: the prompt, then that
    // message as "user".
    const auto request = ChatSession::requestMessages(history({3}), std::nullopt);
    QCOMPARE(request.size(), 2);
    QCOMPARE(request.at(0).toObject(), message("system", ChatSession::systemPrompt));
    QCOMPARE(request.at(1).toObject(), message("user", QStringLiteral("字字字")));
}

void TestChatSession::quoteIsSentWhenNotBlank_data()
{
    QTest::addColumn<std::optional<QString>>("quote");
    QTest::addColumn<QString>("sent");
    // The quote is trimmed of surrounding whitespace before it is wrapped. Markup is passed on as
    // it is, with no escaping.
    QTest::newRow("trimmed") << std::optional<QString>("\n  quoted text \n") << "quoted text";
    QTest::newRow("markup stays text") << std::optional<QString>("<img src=x>") << "<img src=x>";
}

void TestChatSession::quoteIsSentWhenNotBlank()
{
    QFETCH(std::optional<QString>, quote);
    QFETCH(QString, sent);
    // A non-blank quote becomes its own system message at index 1, between the prompt and the
    // history, so one message of history yields three entries.
    const auto request = ChatSession::requestMessages(history({5}), quote);
    QCOMPARE(request.size(), 3);
    QCOMPARE(
        request.at(1).toObject(),
        message("system",
                QStringLiteral("用户在其它应用中选中了以下一段内容，作为本次对话的上下文：\n<<<selected\n") +
                    sent +
                    QStringLiteral("\n>>>\n如果用户的指令（改写、翻译、总结、拓写、解释等）需要基于这"
                                   "段内容操作，请对该内容处理。如果用户的问题与这段内容无关，正常回"
                                   "答即可。")));
}

void TestChatSession::blankQuoteIsNotSent_data()
{
    QTest::addColumn<std::optional<QString>>("quote");
    QTest::newRow("none") << std::optional<QString>();
    // Whitespace alone counts as blank, the same as no quote, so no quote message is added.
    QTest::newRow("spaces and line breaks") << std::optional<QString>(" \n\t \n");
}

void TestChatSession::blankQuoteIsNotSent()
{
    QFETCH(std::optional<QString>, quote);
    QCOMPARE(ChatSession::requestMessages(history({5}), quote).size(), 2);
}

void TestChatSession::historyBudget_data()
{
    QTest::addColumn<QList<int>>("lengths"); // oldest first, the last is the new message
    QTest::addColumn<QList<int>>("sent");
    // The newest message is sent even when it alone is longer than the budget: 20000 of 20000.
    QTest::newRow("one very long message") << QList<int>{20000} << QList<int>{20000};
    QTest::newRow("all fit") << QList<int>{6000, 5000, 2000, 1000} << QList<int>{6000, 5000, 2000, 1000};
    // The rows imply a budget of at least 15000 and under 16000 characters. For example, 1000 +
    // 6000 = 7000 fits, and adding 9000 makes 16000, so the oldest is dropped.
    QTest::newRow("the oldest does not fit") << QList<int>{9000, 6000, 1000} << QList<int>{6000, 1000};
    QTest::newRow("fits exactly") << QList<int>{9000, 5000, 1000} << QList<int>{9000, 5000, 1000};
    // Counting back from the newest: 10 fits, 10 + 16000 does not, and the walk stops there. The
    // older 10 is dropped even though it alone would fit.
    QTest::newRow("stops at the first that does not fit") << QList<int>{10, 16000, 10} << QList<int>{10};
}

void TestChatSession::historyBudget()
{
    QFETCH(QList<int>, lengths);
    QFETCH(QList<int>, sent);
    const auto request = ChatSession::requestMessages(history(lengths), std::nullopt);
    QList<int> actual;
    // Index 0 is the system prompt, so the comparison starts with the first history entry.
    for (qsizetype i = 1; i < request.size(); ++i)
        actual << int(request.at(i).toObject().value("content").toString().size());
    QCOMPARE(actual, sent);
    // Counted in user-perceived characters: a flag of two code points each is one.
    const QString flags = QString(QStringLiteral("🇨🇳")).repeated(9000);
    QList<ChatMessage> two{{QUuid::createUuid(), ChatMessage::Role::user, flags, false},
                           {QUuid::createUuid(), ChatMessage::Role::user, QString(6000, u'a'), false}};
    QCOMPARE(ChatSession::requestMessages(two, std::nullopt).size(), 3);
}

void TestChatSession::replyOutcomes_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("kept");             // the reply message that remains, if any
    QTest::addColumn<std::optional<QString>>("error"); // shown after the reply
    QTest::addColumn<bool>("saved");                   // the reply reached the store

    const QStringList noReply;
    const std::optional<QString> noError;
    const auto error = [](const QString& text) { return std::optional<QString>(text); };

    QTest::newRow("two pieces and done")
        << ChatFixture::reply({"Hello", " there"}) << true << QStringList{"Hello there"} << noError << true;
    QTest::newRow("no done: the stream's end is the end")
        << ChatFixture::reply({"Hello"}, false) << true << QStringList{"Hello"} << noError << true;
    // With no text at all, no reply message is left and nothing beyond the user's message needs
    // saving. That is why saved is true while kept is empty.
    QTest::newRow("done only") << ChatFixture::reply({}) << true << noReply << noError << true;
    QTest::newRow("interrupted after some text")
        << Reply::events({"data: {\"delta\":\"Hel\"}\n\n", "data: {\"error\":\"stream_interrupted\"}\n\n"})
        << true << QStringList{"Hel"} << error(QStringLiteral("回复中断，请重试。")) << false;
    QTest::newRow("upstream error") << Reply::events({"data: {\"error\":\"upstream_error\"}\n\n"}) << true
                                    << noReply << error(QStringLiteral("AI 服务上游错误，请稍后重试。"))
                                    << false;
    QTest::newRow("401") << Reply::json(QJsonObject{{"error", "unauthorized"}}, 401) << true << noReply
                         << error(QStringLiteral("登录已过期，请重新登录后再试。")) << false;
    // With no token the send fails with the same expired-login text as a 401, and the reply set
    // here is never used.
    QTest::newRow("no token") << ChatFixture::reply({"never"}) << false << noReply
                              << error(QStringLiteral("登录已过期，请重新登录后再试。")) << false;
    QTest::newRow("500") << Reply::json(QJsonObject{{"error", "x"}}, 500) << true << noReply
                         << error(QStringLiteral("服务器错误（HTTP 500）。")) << false;
    QTest::newRow("429") << Reply::json(QJsonObject{}, 429) << true << noReply
                         << error(QStringLiteral("刚刚的请求还在处理，请稍等几秒再试。")) << false;
    auto dropped = ChatFixture::reply({"Hal"}, false);
    // The stream is cut after the status and the first piece: the partial text stays and a network
    // error is shown.
    dropped.streamEnd = Reply::StreamEnd::drop;
    QTest::newRow("connection lost mid-stream")
        << dropped << true << QStringList{"Hal"} << error(QStringLiteral("网络错误，请稍后重试。")) << false;
    // Before any status: the service client's own text for the failed transfer.
    QTest::newRow("connection closed before the status")
        << Reply::drop() << true << noReply << error(QStringLiteral("网络连接中断,请重试")) << false;
}

void TestChatSession::replyOutcomes()
{
    QFETCH(Reply, reply);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, kept);
    QFETCH(std::optional<QString>, error);
    QFETCH(bool, saved);

    // The argument is whether a sign-in token exists. bind attaches the store to account u1 so
    // that saves have somewhere to go.
    ChatFixture f(signedIn);
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.h.service.setReply("POST", "/api/llm/chat", reply);
    ChatSession session(*f.store, f.h.api());
    // Set beforehand so the test can show that send clears an earlier error.
    session.setErrorMessage(QStringLiteral("earlier error"));
    // The surrounding spaces are trimmed, so the stored message is "hi".
    session.send(QStringLiteral("  hi  "));
    // Busy as soon as send returns, before the event loop has delivered anything.
    QVERIFY(session.isBusy());
    QVERIFY(!session.errorMessage()); // cleared by the send
    QTRY_VERIFY(!session.isBusy());

    const QStringList hi{QStringLiteral("hi")};
    QCOMPARE(contents(session.messages()), hi + kept);
    for (const ChatMessage& m : session.messages())
        QVERIFY(!m.isStreaming);
    QCOMPARE(session.errorMessage(), error);
    // The user's message is saved at the send; the reply only when it ended normally.
    const auto stored = f.store->session(session.id());
    QVERIFY(stored);
    // For "done only", kept is empty, so both branches compare to the user's message alone.
    QCOMPARE(contents(stored->messages), saved ? hi + kept : hi);
}

void TestChatSession::aReplyPastTheSizeCapSaysSo()
{
    // Five pieces of 1 MiB each: the service client stops reading past 4 MiB.
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    QStringList pieces;
    for (const char letter : {'a', 'b', 'c', 'd', 'e'})
        pieces << QString(1024 * 1024, QLatin1Char(letter));
    auto big = ChatFixture::reply(pieces);
    // The 300 ms gap lets each piece be read before the next one arrives, so the cut comes only
    // after whole pieces have landed.
    big.chunkIntervalMs = 300; // each piece read before the next arrives
    f.h.service.setReply("POST", "/api/llm/chat", big);
    ChatSession session(*f.store, f.h.api());
    // QTest fails the function if this expected warning is never printed, so the cap must actually
    // be hit.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than 4194304 bytes; cut off"));
    session.send(QStringLiteral("a long one"));
    // The timeout is long because five spaced pieces of a megabyte each take several seconds to go
    // through.
    QTRY_VERIFY_WITH_TIMEOUT(!session.isBusy(), 20000);
    // Told why the reply ends there, in the user's language, and what arrived is kept.
    QCOMPARE(session.errorMessage(), std::optional<QString>(ChatSession::replyTooLongText()));
    // The English text is the lookup key for the L10n tables: zh has an exact translation and ja
    // must have some text.
    QCOMPARE(ChatSession::replyTooLongText(), QStringLiteral("The reply was too long and has been cut off."));
    QCOMPARE(L10n::zh().value(ChatSession::replyTooLongText()), QStringLiteral("回复过长，已被截断。"));
    QVERIFY(!L10n::ja().value(ChatSession::replyTooLongText()).isEmpty());
    QCOMPARE(session.messages().size(), 2);
    const QString kept = session.messages().at(1).content;
    // At least the first whole piece arrived, and the cut came before all five.
    QVERIFY2(kept.size() >= 1024 * 1024 && kept.size() < 5 * 1024 * 1024,
             qPrintable(QString::number(kept.size())));
    // What is kept is a prefix of the stream as sent, with nothing reordered or duplicated.
    QVERIFY(pieces.join(QString()).startsWith(kept));
    QVERIFY(!session.messages().at(1).isStreaming);
}

void TestChatSession::piecesLandInOrderAndNothingIsSavedWhileStreaming()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    // A character split between two chunks.
    const QByteArray second = "data: {\"delta\":\"界！\"}\n\n";
    auto reply =
        Reply::events({"data: {\"delta\":\"世\"}\n\n", second.left(17), second.mid(17), "data: [DONE]\n\n"});
    reply.holdChunks = true;
    f.h.service.setReply("POST", "/api/llm/chat", reply);
    ChatSession session(*f.store, f.h.api());
    QSignalSpy pieces(&session, &ChatSession::messageContentChanged);
    session.send(QStringLiteral("hi"));
    // The empty reply message is added at once and is marked as streaming.
    QCOMPARE(session.messages().size(), 2);
    QVERIFY(session.messages().at(1).isStreaming);
    QCOMPARE(session.messages().at(1).content, QString());
    QTRY_COMPARE(f.h.service.heldChunkCount(), 4);
    // Two chunks are released: the first event and the half chunk. Only the first character
    // appears, and the partial bytes are held until the rest arrives.
    f.h.service.releaseChunks(2);
    QTRY_COMPARE(session.messages().at(1).content, QStringLiteral("世"));
    // Only the user's message is stored so far.
    QCOMPARE(f.store->session(session.id())->messages.size(), 1);
    f.h.service.releaseChunks(2);
    QTRY_VERIFY(!session.isBusy());
    QCOMPARE(session.messages().at(1).content, QStringLiteral("世界！"));
    // One change signal per delta event, not per network chunk: the split event still counts once.
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(f.store->session(session.id())->messages.at(1).content, QStringLiteral("世界！"));
    // The request: prompt and the user's message, sent as an event stream.
    const auto request = f.h.service.requests("POST", "/api/llm/chat").at(0);
    QCOMPARE(request.json().value("messages").toArray().size(), 2);
    // The request asks for an event stream, and its messages are just the prompt and "hi".
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
}

void TestChatSession::titles_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("title");
    // 28 is the longest title kept whole; anything longer is cut to 28 characters plus an
    // ellipsis.
    const QString c28 = QString(28, u'题');
    QTest::newRow("short, spaces around") << "  word  "
                                          << "word";
    QTest::newRow("28 characters") << c28 << c28;
    QTest::newRow("29 characters") << c28 + u'x' << c28 + QStringLiteral("…");
    QTest::newRow("30 characters") << c28 + QStringLiteral("xy") << c28 + QStringLiteral("…");
    QTest::newRow("counted in characters")
        << QString(QStringLiteral("👍🏽")).repeated(29)
        << QString(QStringLiteral("👍🏽")).repeated(28) + QStringLiteral("…");
    QTest::newRow("inner line breaks stay") << "a\nb"
                                            << "a\nb";
}

void TestChatSession::titles()
{
    QFETCH(QString, first);
    QFETCH(QString, title);
    ChatFixture f;
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"ok"}));
    ChatSession session(*f.store, f.h.api());
    // The default title is used until the first message is sent.
    QCOMPARE(session.title(), QStringLiteral("新对话"));
    session.send(first);
    // The title is set at the send, before any reply arrives.
    QCOMPARE(session.title(), title);
    QTRY_VERIFY(!session.isBusy());
    // A title once given stays.
    session.send(QStringLiteral("second message"));
    QCOMPARE(session.title(), title);
    QTRY_VERIFY(!session.isBusy());
}

void TestChatSession::blankOrBusySendsAreIgnored()
{
    ChatFixture f;
    auto held = ChatFixture::reply({"x"});
    held.holdChunks = true;
    f.h.service.setReply("POST", "/api/llm/chat", held);
    ChatSession session(*f.store, f.h.api());
    // A whitespace-only send adds no message, and the session is not created in the store.
    session.send(QStringLiteral(" \n\t "));
    QCOMPARE(session.messages().size(), 0);
    QVERIFY(!f.store->session(session.id()));
    session.send(QStringLiteral("first"));
    // Sent while the first reply is still held, so the session is busy and ignores it. Only one
    // request is made.
    session.send(QStringLiteral("while busy"));
    QCOMPARE(session.messages().size(), 2);
    // Two held chunks: the "x" piece and the [DONE] event.
    QTRY_COMPARE(f.h.service.heldChunkCount(), 2);
    f.h.service.releaseChunks(2);
    QTRY_VERIFY(!session.isBusy());
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 1);
}

void TestChatSession::cancelEndsTheReplyAtOnce()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto held = ChatFixture::reply({"part", " more"});
    held.holdChunks = true;
    f.h.service.setReply("POST", "/api/llm/chat", held);
    ChatSession session(*f.store, f.h.api());
    session.send(QStringLiteral("hi"));
    // Three chunks: "part", " more" and [DONE]. Only the first is released before the cancel.
    QTRY_COMPARE(f.h.service.heldChunkCount(), 3);
    f.h.service.releaseChunks(1);
    QTRY_COMPARE(session.messages().at(1).content, QStringLiteral("part"));

    // cancel takes effect synchronously; the checks below need no event loop.
    session.cancel();
    // Ended now: not streaming, not busy, the partial reply kept and saved.
    QVERIFY(!session.isBusy());
    QVERIFY(!session.messages().at(1).isStreaming);
    QCOMPARE(f.store->session(session.id())->messages.size(), 2);
    QCOMPARE(f.store->session(session.id())->messages.at(1).content, QStringLiteral("part"));
    QVERIFY(!session.errorMessage());
    // The transfer is given up.
    QTRY_COMPARE(f.h.service.heldChunkCount(), 0); // the stream was closed

    // A reply cancelled before any text leaves no empty message behind.
    ChatSession other(*f.store, f.h.api());
    other.send(QStringLiteral("hello"));
    other.cancel();
    QCOMPARE(other.messages().size(), 1);
    QVERIFY(!other.isBusy());
    // Spinning the loop shows that nothing from the abandoned transfer turns up later.
    f.spin();
    QCOMPARE(other.messages().size(), 1);
}

void TestChatSession::aCancelledReplyThatResumesChangesNothing()
{
    ChatFixture f;
    // The first reply's pieces still arrive after the cancel (the transfer ends late); the second
    // reply streams meanwhile.
    auto first = ChatFixture::reply({"old"});
    first.holdChunks = true;
    auto second = ChatFixture::reply({"new", " reply"});
    second.holdChunks = true;
    // Queued replies answer requests in order: the first send gets "old", the second gets "new
    // reply".
    f.h.service.queueReply("POST", "/api/llm/chat", first);
    f.h.service.queueReply("POST", "/api/llm/chat", second);
    ChatSession session(*f.store, f.h.api());
    session.send(QStringLiteral("one"));
    QTRY_COMPARE(f.h.service.heldChunkCount(), 2);
    session.cancel();
    // The cancelled reply had no text, so only "one" remains.
    QCOMPARE(session.messages().size(), 1); // the empty reply went
    session.send(QStringLiteral("two"));
    QTRY_COMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 2);
    // Ten is more than is held, so every held chunk is released, including the first transfer's
    // "old", which must not land anywhere.
    f.h.service.releaseChunks(10);
    QTRY_VERIFY(!session.isBusy());
    // "one", "two" and "new reply"; the late piece added neither a message nor an error.
    QCOMPARE(session.messages().size(), 3);
    QCOMPARE(session.messages().at(2).content, QStringLiteral("new reply"));
    QVERIFY(!session.errorMessage());
}

void TestChatSession::destroyingAConversationAbortsItsTransfer()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto held = ChatFixture::reply({"x"});
    held.holdChunks = true;
    f.h.service.setReply("POST", "/api/llm/chat", held);
    auto session = std::make_unique<ChatSession>(*f.store, f.h.api());
    const QUuid id = session->id();
    session->send(QStringLiteral("hi"));
    QTRY_COMPARE(f.h.service.heldChunkCount(), 2);
    // Deleted from the store before the session goes, so a save after destruction would be visible
    // as the session coming back.
    f.store->deleteSession(id);
    session.reset();
    QTRY_COMPARE(f.h.service.heldChunkCount(), 0); // the stream was closed
    // Nothing is held any more, so this releases nothing; any late delivery would come through the
    // spin.
    f.h.service.releaseChunks(2);
    f.spin();
    // Nothing brought it back.
    QVERIFY(!f.store->session(id));
}

void TestChatSession::restoring()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"answer"}));
    auto stored = f.record(QStringLiteral("old title"), 60,
                           {f.message("user", "q"), f.message("tool", "odd role"), f.message("system", "s")});
    stored.attachedContext = QStringLiteral("quote");
    f.store->upsert(stored);
    ChatSession session(*f.store->session(stored.id), *f.store, f.h.api());
    QCOMPARE(session.id(), stored.id);
    QCOMPARE(session.title(), QStringLiteral("old title"));
    QCOMPARE(session.attachedContext(), std::optional<QString>(QStringLiteral("quote")));
    QCOMPARE(session.messages().size(), 3);
    QCOMPARE(session.messages().at(1).role, ChatMessage::Role::assistant);
    QCOMPARE(session.messages().at(2).role, ChatMessage::Role::system);
    // Restored messages get fresh ids rather than the stored ones.
    QVERIFY(session.messages().at(0).id != stored.messages.at(0).id);

    // The clock moves on so that the timestamps written on the next save differ from the stored
    // ones.
    f.h.clock.advance(5s);
    session.send(QStringLiteral("again"));
    QTRY_VERIFY(!session.isBusy());
    const auto saved = f.store->session(stored.id);
    // The three restored messages, "again" and "answer".
    QCOMPARE(saved->messages.size(), 5);
    QCOMPARE(saved->createdAt, stored.createdAt);
    QCOMPARE(saved->attachedContext, stored.attachedContext);
    for (const auto& m : saved->messages)
        QCOMPARE(m.createdAt, f.h.clock.now());
    QCOMPARE(saved->messages.at(1).role, QStringLiteral("assistant"));
}

void TestChatSession::savesOnlyIntoItsOwnAccount()
{
    ChatFixture f;
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"answer"}));
    QVERIFY(f.bind(QStringLiteral("A")));
    ChatSession session(*f.store, f.h.api());
    // The owner is the account bound when the session is constructed.
    QCOMPARE(session.ownerUserId(), std::optional<QString>(QStringLiteral("A")));
    session.send(QStringLiteral("A's question"));
    QTRY_VERIFY(!session.isBusy());

    // Another account is bound: nothing is saved into it and nothing is sent under it.
    QVERIFY(f.bind(QStringLiteral("B")));
    // Under a different account the send is dropped: no message, no request.
    session.send(QStringLiteral("after B signed in"));
    QCOMPARE(session.messages().size(), 2);
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 1);
    session.setAttachedContext(QStringLiteral("changed"));
    // Lets any debounced push run, so the absence of a PUT below means something.
    f.passPushDebounce();
    QCOMPARE(f.store->allSessions().size(), 0);
    QCOMPARE(f.fileJson(QStringLiteral("B")).size(), 0);
    for (const auto& r : f.requests("PUT"))
        QVERIFY(r.target != ChatFixture::target(session.id()) || !r.json().contains("attachedContext"));

    // Signed out: a send fails before anything reaches the service, and saves nothing.
    QVERIFY(f.bind(std::nullopt));
    // Signed out, with the JWT removed too, the send runs and fails with the expired-login text,
    // yet no request reaches the service.
    f.h.auth.deleteSecret(AuthStore::jwtAccount);
    session.send(QStringLiteral("signed out"));
    QTRY_VERIFY(!session.isBusy());
    QCOMPARE(session.errorMessage(),
             std::optional<QString>(QStringLiteral("登录已过期，请重新登录后再试。")));
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 1);

    // A again: it saves there as before.
    QVERIFY(f.bind(QStringLiteral("A")));
    // Back under A, the store still holds only the first exchange: nothing from the later sends
    // was saved.
    QCOMPARE(f.store->session(session.id())->messages.size(), 2);
}

QTEST_MAIN(TestChatSession)
#include "tst_chat_session.moc"
