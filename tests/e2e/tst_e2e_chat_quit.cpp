#include "Accessible.h"
#include "TalvoriSession.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The real program ended by the desktop (SIGTERM) while its chat window is open: once while a
// reply is still streaming, once right after a reply (before the file's quiet period has passed).
// Each time it ends within moments with status 0, and the conversation file holds everything,
// the partial reply included.
class TestE2EChatQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endedWhileAReplyStreams();
    void endedRightAfterAReply();
    void cleanupTestCase();

private:
    bool startAndOpenChat();
    // Sends the text from the chat window's composer.
    static bool sendText(const QString& text);
    bool terminateQuickly();
    QJsonArray storedMessages() const;

    TalvoriSession session;
    const QString chatTitle = QStringLiteral("声笺 AI 对话");
};

void TestE2EChatQuit::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    // The first reply sends one piece and holds the rest for a minute; later ones are quick.
    // The account stays the one the start-up has cached, so both runs use the same file.
    const QJsonObject user{{"id", "user-e2e"}, {"phone", "13800138000"}};
    const QJsonArray routes{
        QJsonObject{{"method", "GET"},
                    {"path", "/api/me"},
                    {"json", QJsonObject{{"user", user},
                                         {"usage", QJsonObject{{"totalChars", 0}}},
                                         {"warnings", QJsonArray()}}}},
        QJsonObject{{"method", "POST"},
                    {"path", "/api/llm/chat"},
                    {"once", true},
                    {"events", QJsonArray{"data: {\"delta\":\"先到的半句\"}\n\n",
                                          "data: {\"delta\":\"永远不到\"}\n\n", "data: [DONE]\n\n"}},
                    {"chunkIntervalMs", 60000}},
        QJsonObject{{"method", "POST"},
                    {"path", "/api/llm/chat"},
                    {"events", QJsonArray{"data: {\"delta\":\"第二个回答\"}\n\n", "data: [DONE]\n\n"}}}};
    QVERIFY(session.startService(routes));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
    QVERIFY(session.writeDefaults());
}

bool TestE2EChatQuit::startAndOpenChat()
{
    const int pulls = int(session.requests("GET", "/api/me/chat/sessions").size());
    if (!session.startTalvori() || !TalvoriSession::waitForWindow(QStringLiteral("声笺")))
        return false;
    if (!QTest::qWaitFor([&] { return int(session.requests("GET", "/api/me/chat/sessions").size()) > pulls; },
                         20000))
        return false;
    // The chat shortcut (Control+;) held as a person does.
    if (!TalvoriSession::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+semicolon"),
                                  QStringLiteral("sleep"), QStringLiteral("0.15"), QStringLiteral("keyup"),
                                  QStringLiteral("ctrl+semicolon")}))
        return false;
    if (!TalvoriSession::waitForWindow(chatTitle, 15000))
        return false;
    // Typing goes to the chat window's composer once it is the active window.
    return QTest::qWaitFor(
        [&] {
            QProcess active;
            active.start(QStringLiteral("xdotool"),
                         {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
            return active.waitForFinished(5000) &&
                   QString::fromUtf8(active.readAllStandardOutput()).trimmed() == chatTitle;
        },
        15000);
}

bool TestE2EChatQuit::sendText(const QString& text)
{
    return TalvoriSession::xdotool({QStringLiteral("type"), text}) &&
           TalvoriSession::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool TestE2EChatQuit::terminateQuickly()
{
    qint64 took = 0;
    const bool clean = session.stopTalvori(&took);
    qInfo("The program ended %lld ms after SIGTERM", took);
    // Without a refused close it takes a fraction of a second; a loaded machine gets some slack.
    return clean && took < 2000;
}

QJsonArray TestE2EChatQuit::storedMessages() const
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Kova/chat_sessions_user-e2e.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
    return list.size() == 1 ? list.at(0).toObject().value("messages").toArray() : QJsonArray();
}

void TestE2EChatQuit::endedWhileAReplyStreams()
{
    QVERIFY2(startAndOpenChat(), qPrintable(session.talvoriOutput()));
    QVERIFY(sendText(QStringLiteral("first")));
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return Accessible::texts("talvori")
                         .join(QLatin1Char('\n'))
                         .contains(QStringLiteral("先到的半句"));
                 },
                 15000),
             qPrintable(session.talvoriOutput()));
    TalvoriSession::screenshot(QStringLiteral("chat-quit-while-streaming"));
    QVERIFY(terminateQuickly());
    const QJsonArray messages = storedMessages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject().value("content").toString(), QStringLiteral("first"));
    QCOMPARE(messages.at(1).toObject().value("content").toString(), QStringLiteral("先到的半句"));
}

void TestE2EChatQuit::endedRightAfterAReply()
{
    // The same conversation opens again, with the partial reply.
    QVERIFY2(startAndOpenChat(), qPrintable(session.talvoriOutput()));
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return Accessible::texts("talvori")
                         .join(QLatin1Char('\n'))
                         .contains(QStringLiteral("先到的半句"));
                 },
                 10000),
             qPrintable(session.talvoriOutput()));
    const int posts = int(session.requests("POST", "/api/llm/chat").size());
    QVERIFY(sendText(QStringLiteral("second")));
    QVERIFY(QTest::qWaitFor([&] { return int(session.requests("POST", "/api/llm/chat").size()) > posts; },
                            10000));
    // The reply has ended once its copy button shows.
    QVERIFY(QTest::qWaitFor(
        [] {
            return Accessible::texts("talvori")
                       .join(QLatin1Char('\n'))
                       .contains(QStringLiteral("第二个回答")) &&
                   Accessible::buttonCount("talvori", QStringLiteral("复制")) >= 2;
        },
        15000));
    QVERIFY(terminateQuickly());
    const QJsonArray messages = storedMessages();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(1).toObject().value("content").toString(), QStringLiteral("先到的半句"));
    QCOMPARE(messages.at(2).toObject().value("content").toString(), QStringLiteral("second"));
    QCOMPARE(messages.at(3).toObject().value("content").toString(), QStringLiteral("第二个回答"));
}

void TestE2EChatQuit::cleanupTestCase()
{
    QVERIFY(session.stopTalvori());
}

QTEST_MAIN(TestE2EChatQuit)
#include "tst_e2e_chat_quit.moc"
