#include "Accessible.h"
#include "TalvoriSession.h"
#include "TextFieldClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The real program, signed in against the fake service program: the user selects words in another
// program's field, holds the chat shortcut (Control+;) as a person does, and the chat window opens
// with the selection as its quote; "hello" and Return bring a reply streamed in several pieces
// (one cut inside a character, one closed code block), which is saved whole to the service and
// the file and shown; Esc closes the window. Later, with three conversations and a long selection,
// the sidebar and the folded quote.
class TestE2EChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shortcutQuoteReplyAndEscape();
    void threeConversationsAndALongQuote();
    void cleanupTestCase();

private:
    // Holds Control+; for about 150 ms, as a person presses a chord.
    static bool holdChatShortcut();
    // Whether the active window carries that title.
    static bool activeWindowIs(const QString& title);
    static bool chatWindowShown();
    // The active window is fully opaque: its fade-in has ended.
    static bool activeWindowOpaque();
    bool selectInField(const QString& words);
    QList<QJsonObject> recorded(const QByteArray& method, const QByteArray& pathPrefix) const;
    QString dataFile() const;

    TalvoriSession session;
    TextFieldClient field;
    QJsonObject firstUpload; // the saved conversation of the first case
    const QString chatTitle = QStringLiteral("声笺 AI 对话");
    const QString selection = QStringLiteral("the selected words");
    const QString reply = QStringLiteral("先说结论：\n```py\nprint(1)\n```\n完毕");
};

void TestE2EChat::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    // The reply's events, cut into chunks of bytes: the first ends inside "结".
    const QByteArray stream = QByteArray("data: {\"delta\":\"先说结论\"}\n\n") +
                              "data: {\"delta\":\"：\\n```py\\nprint(1)\\n\"}\n\n" +
                              "data: {\"delta\":\"```\\n完毕\"}\n\n" + "data: [DONE]\n\n";
    const qsizetype insideCharacter = stream.indexOf("结") + 1;
    const qsizetype secondEvent = stream.indexOf("data:", 10);
    const qsizetype thirdEvent = stream.indexOf("data:", secondEvent + 5);
    const QList<QByteArray> chunks{stream.left(insideCharacter),
                                   stream.mid(insideCharacter, secondEvent - insideCharacter),
                                   stream.mid(secondEvent, thirdEvent - secondEvent), stream.mid(thirdEvent)};
    QJsonArray base64;
    for (const auto& c : chunks)
        base64.append(QString::fromLatin1(c.toBase64()));
    const QJsonArray routes{QJsonObject{
        {"method", "POST"}, {"path", "/api/llm/chat"}, {"eventsBase64", base64}, {"chunkIntervalMs", 150}}};
    QVERIFY(session.startService(routes));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
    QVERIFY(session.writeDefaults());
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    // Signed in and bound: the conversations were pulled.
    QVERIFY2(
        QTest::qWaitFor([&] { return !session.requests("GET", "/api/me/chat/sessions").isEmpty(); }, 20000),
        qPrintable(session.talvoriOutput()));
    QVERIFY(field.start());
    // Under load the window manager may still be coming up: it answers for the active window
    // once it does.
    QVERIFY(
        QTest::qWaitFor([] { return TalvoriSession::xdotool({QStringLiteral("getactivewindow")}); }, 30000));
}

bool TestE2EChat::holdChatShortcut()
{
    return TalvoriSession::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+semicolon"),
                                    QStringLiteral("sleep"), QStringLiteral("0.15"), QStringLiteral("keyup"),
                                    QStringLiteral("ctrl+semicolon")});
}

bool TestE2EChat::activeWindowIs(const QString& title)
{
    QProcess active;
    active.start(QStringLiteral("xdotool"),
                 {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    if (!active.waitForFinished(5000))
        return false;
    return QString::fromUtf8(active.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed() ==
           title;
}

bool TestE2EChat::activeWindowOpaque()
{
    QProcess active;
    active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!active.waitForFinished(5000) || active.exitCode() != 0)
        return false;
    QProcess opacity;
    opacity.start(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), QString::fromUtf8(active.readAllStandardOutput()).trimmed(),
                   QStringLiteral("_NET_WM_WINDOW_OPACITY")});
    if (!opacity.waitForFinished(5000) || opacity.exitCode() != 0)
        return false;
    // Either no opacity is set or the full one.
    const QString answer = QString::fromUtf8(opacity.readAllStandardOutput());
    return answer.contains(QLatin1String("not found")) ||
           answer.trimmed().endsWith(QLatin1String("= 4294967295"));
}

bool TestE2EChat::chatWindowShown()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^声笺 AI 对话$")});
    return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
}

bool TestE2EChat::selectInField(const QString& words)
{
    const QByteArray answer = field.ask("select " + words.toUtf8());
    if (answer != "OK") {
        qWarning("The text field answered \"%s\" to select", answer.constData());
        return false;
    }
    // The user's field is in front, as when the user selected the words.
    return QTest::qWaitFor(
        [&] {
            TalvoriSession::xdotool(
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(field.window)});
            QProcess active;
            active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
            return active.waitForFinished(5000) &&
                   active.readAllStandardOutput().trimmed().toULongLong() == field.window;
        },
        20000);
}

QList<QJsonObject> TestE2EChat::recorded(const QByteArray& method, const QByteArray& pathPrefix) const
{
    QList<QJsonObject> found;
    QFile file(session.dir() + QStringLiteral("/requests.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (request.value("method").toString() == QLatin1String(method) &&
            request.value("target").toString().startsWith(QLatin1String(pathPrefix)))
            found << request;
    }
    return found;
}

QString TestE2EChat::dataFile() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kova/chat_sessions_user-e2e.json");
}

void TestE2EChat::shortcutQuoteReplyAndEscape()
{
    QVERIFY(selectInField(selection));
    QVERIFY(holdChatShortcut());
    QVERIFY2(QTest::qWaitFor([&] { return chatWindowShown() && activeWindowIs(chatTitle); }, 15000),
             qPrintable(session.talvoriOutput()));
    QVERIFY(QTest::qWaitFor([] { return activeWindowOpaque(); }, 10000)); // past the fade-in
    QVERIFY2(QTest::qWaitFor([&] { return Accessible::texts("talvori").contains(selection); }, 10000),
             qPrintable(Accessible::texts("talvori").join(QLatin1String(" | "))));
    QVERIFY(Accessible::texts("talvori").contains(QStringLiteral("问点什么？")));
    TalvoriSession::screenshot(QStringLiteral("chat-empty-with-quote"));

    QVERIFY(TalvoriSession::xdotool({QStringLiteral("type"), QStringLiteral("hello")}));
    QVERIFY(TalvoriSession::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY(QTest::qWaitFor([&] { return !session.requests("POST", "/api/llm/chat").isEmpty(); }, 10000));
    const QJsonObject body =
        QJsonDocument::fromJson(
            session.requests("POST", "/api/llm/chat").at(0).value("body").toString().toUtf8())
            .object();
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 3);
    QVERIFY(
        messages.at(0).toObject().value("content").toString().startsWith(QStringLiteral("你是一个有帮助的")));
    QCOMPARE(messages.at(1).toObject().value("role").toString(), QStringLiteral("system"));
    QVERIFY(messages.at(1).toObject().value("content").toString().contains("<<<selected\n" + selection +
                                                                           "\n>>>"));
    QCOMPARE(messages.at(2).toObject(), (QJsonObject{{"role", "user"}, {"content", "hello"}}));

    // Saved once the reply has ended: the pieces joined in order, on the service and in the file.
    const auto savedReply = [&] {
        for (const auto& put : recorded("PUT", "/api/me/chat/sessions/")) {
            const QJsonObject b = QJsonDocument::fromJson(put.value("body").toString().toUtf8()).object();
            const QJsonArray m = b.value("messages").toArray();
            if (m.size() == 2 && m.at(1).toObject().value("role").toString() == QLatin1String("assistant") &&
                m.at(1).toObject().value("content").toString() == reply) {
                firstUpload = b;
                firstUpload.insert("id", put.value("target").toString().section(QLatin1Char('/'), -1));
                return true;
            }
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor(savedReply, 20000), qPrintable(session.talvoriOutput()));
    QCOMPARE(firstUpload.value("attachedContext").toString(), selection);
    QCOMPARE(firstUpload.value("title").toString(), QStringLiteral("hello"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFile file(dataFile());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
            return list.size() == 1 &&
                   list.at(0).toObject().value("id").toString() == firstUpload.value("id").toString() &&
                   list.at(0)
                           .toObject()
                           .value("messages")
                           .toArray()
                           .at(1)
                           .toObject()
                           .value("content")
                           .toString() == reply;
        },
        5000));

    // Shown: the text around the block, the code, and two copy buttons (the block's and the
    // reply's, which shows only once the reply has ended).
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QString all = Accessible::texts("talvori").join(QLatin1Char('\n'));
            return all.contains(QStringLiteral("完毕")) && all.contains(QStringLiteral("print(1)")) &&
                   all.contains(QStringLiteral("先说结论："));
        },
        10000));
    QCOMPARE(Accessible::buttonCount("talvori", QStringLiteral("复制")), 2);
    TalvoriSession::screenshot(QStringLiteral("chat-reply-code-block"));

    // Esc closes the window.
    QVERIFY(TalvoriSession::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY(QTest::qWaitFor([&] { return !chatWindowShown(); }, 5000));
}

void TestE2EChat::threeConversationsAndALongQuote()
{
    // The service now holds the first conversation and two earlier ones; the program starts again
    // and pulls them.
    QVERIFY(!firstUpload.isEmpty());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")); };
    auto earlier = [&](const QString& id, const QString& title, int minutesAgo) {
        const QString at = stamp(now.addSecs(-60 * minutesAgo));
        return QJsonObject{{"id", id},
                           {"title", title},
                           {"createdAt", at},
                           {"updatedAt", at},
                           {"messages", QJsonArray{QJsonObject{{"id", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
                                                               {"role", "user"},
                                                               {"content", title},
                                                               {"createdAt", at}}}}};
    };
    QJsonObject first = firstUpload;
    first.insert("updatedAt", stamp(now));
    const QJsonArray sessions{
        first, earlier("0F8FAD5B-D9CB-469F-A165-70867728950E", QStringLiteral("这段英文是什么意思"), 45),
        earlier("1B4E28BA-2FA1-11D2-883F-0016D3CCA427", QStringLiteral("上周的周报改写"), 60 * 30)};
    QProcess post;
    post.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
                QStringLiteral("--data-binary"),
                QString::fromUtf8(QJsonDocument(QJsonObject{{"method", "GET"},
                                                            {"path", "/api/me/chat/sessions"},
                                                            {"json", QJsonObject{{"sessions", sessions}}}})
                                      .toJson(QJsonDocument::Compact)),
                session.serviceUrl() + QStringLiteral("/__fake/routes")});
    QVERIFY(post.waitForFinished(10000) && post.exitCode() == 0);
    const int pullsBefore = int(session.requests("GET", "/api/me/chat/sessions").size());
    QVERIFY(session.stopTalvori());
    // The program says when the start-up pull has landed.
    qputenv("QT_LOGGING_RULES", "talvori.chat.info=true");
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    QVERIFY(QTest::qWaitFor(
        [&] { return int(session.requests("GET", "/api/me/chat/sessions").size()) > pullsBefore; }, 20000));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return session.talvoriOutput().contains(QStringLiteral("[ChatSessionsStore] Pulled 3")); },
            20000),
        qPrintable(session.talvoriOutput()));

    // A long selection: one line of well over 80 characters, folded to two lines.
    const QString longSelection = QStringLiteral(
        "这是从另一个程序里选中的一大段文字，它比八十个字还要长得多，所以引用卡片会把它折叠成两行，"
        "末尾用省略号截断，用户可以点展开看到全部内容。This line goes on in English as well, "
        "so that the fold has something to cut.");
    QVERIFY(selectInField(longSelection));
    QVERIFY(holdChatShortcut());
    QVERIFY2(QTest::qWaitFor([&] { return chatWindowShown() && activeWindowIs(chatTitle); }, 15000),
             qPrintable(session.talvoriOutput()));
    QVERIFY(QTest::qWaitFor([] { return activeWindowOpaque(); }, 10000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList texts = Accessible::texts("talvori");
            return texts.contains(QStringLiteral("上周的周报改写")) &&
                   texts.contains(QStringLiteral("这段英文是什么意思")) &&
                   texts.contains(QStringLiteral("hello")) && texts.contains(QStringLiteral("展开"));
        },
        10000));
    // The most recent conversation shows, with the new quote.
    QVERIFY(Accessible::texts("talvori").join(QLatin1Char('\n')).contains(QStringLiteral("完毕")));
    TalvoriSession::screenshot(QStringLiteral("chat-sidebar-three-long-quote"));
    QVERIFY(TalvoriSession::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY(QTest::qWaitFor([&] { return !chatWindowShown(); }, 5000));
}

void TestE2EChat::cleanupTestCase()
{
    QVERIFY(session.stopTalvori());
}

QTEST_MAIN(TestE2EChat)
#include "tst_e2e_chat.moc"
