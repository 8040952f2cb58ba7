#include "FlowHarness.h"
#include "memory/MemoryEditObserver.h"

using namespace std::chrono_literals;

class TestAccountHandlers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUp_data();
    void startUp();
    void signInOpensAWindowAndBinds_data();
    void signInOpensAWindowAndBinds();
    void userLogoutOpensNothing();
    void forcedLogoutExplainsTheReason_data();
    void forcedLogoutExplainsTheReason();
    void forcedLogoutStepsInOrder();
    void refusedTokenDuringAFlow();
};

void TestAccountHandlers::startUp_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("cachedUser");
    QTest::addColumn<bool>("setupDone");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("wizard");
    QTest::addColumn<bool>("pulled");
    QTest::addColumn<QString>("boundUser");

    QTest::newRow("no token, setup incomplete") << false << true << false << true << false << false << "";
    QTest::newRow("token, no cached user") << true << false << true << false << false << true << "";
    QTest::newRow("token and user, setup done") << true << true << true << false << false << true << "user-7";
    QTest::newRow("token and user, setup incomplete")
        << true << true << false << false << true << true << "user-7";
}

void TestAccountHandlers::startUp()
{
    QFETCH(bool, token);
    QFETCH(bool, cachedUser);
    QFETCH(bool, setupDone);
    QFETCH(bool, login);
    QFETCH(bool, wizard);
    QFETCH(bool, pulled);
    QFETCH(QString, boundUser);

    FlowHarness h(token);
    if (cachedUser)
        h.auth.setUser(signedInUser(QStringLiteral("user-7")));
    h.settings.setHasCompletedSetup(setupDone);
    h.assemble();
    // Nothing happens before the initialiser has returned.
    QVERIFY(!h.loginWindow.window());
    QVERIFY(!h.memorySync.isStarted());
    h.spin(); // the start-up runs; what it must leave closed has no sign
    const auto pulls = [&] { return h.service.requests("GET", "/api/me/preferences").size(); };
    if (pulled)
        QVERIFY(h.settle([&] { return pulls() > 0; }));

    QCOMPARE(h.loginWindow.window() != nullptr, login);
    QCOMPARE(h.mainWindows.wizardWindow() != nullptr, wizard);
    QVERIFY(!h.mainWindows.window()); // start-up opens the main window never
    QCOMPARE(h.memorySync.isStarted(), token);
    QCOMPARE(h.memorySync.currentUserId().value_or(QString()), boundUser);
    QCOMPARE(pulls() > 0, pulled);
    // The shortcuts work from the start, and the dashboard has the manager.
    QVERIFY(h.keyMonitor.running);
}

void TestAccountHandlers::signInOpensAWindowAndBinds_data()
{
    QTest::addColumn<bool>("setupDone");
    QTest::newRow("setup complete: the main window") << true;
    QTest::newRow("setup incomplete: the wizard") << false;
}

void TestAccountHandlers::signInOpensAWindowAndBinds()
{
    QFETCH(bool, setupDone);
    FlowHarness h(false);
    h.settings.setHasCompletedSetup(setupDone);
    h.build();
    QVERIFY(h.loginWindow.window());
    QVERIFY(!h.memorySync.isStarted());

    // The sign-in's order: token stored, notification, user set.
    h.auth.writeSecret(QStringLiteral("tok-2"), AuthStore::jwtAccount);
    h.auth.notifyLoginStateChanged();
    h.auth.setUser(signedInUser(QStringLiteral("user-9")));
    QVERIFY(h.settle([&] { return !h.service.requests("GET", "/api/me/preferences").isEmpty(); }));

    QCOMPARE(h.mainWindows.window() != nullptr, setupDone);
    QCOMPARE(h.mainWindows.wizardWindow() != nullptr, !setupDone);
    QCOMPARE(h.memorySync.currentUserId(), std::optional<QString>(QStringLiteral("user-9")));
    QVERIFY(h.memorySync.isStarted());
}

void TestAccountHandlers::userLogoutOpensNothing()
{
    FlowHarness h;
    h.auth.setUser(signedInUser(QStringLiteral("user-7")));
    h.build();
    if (QWidget* w = h.loginWindow.window())
        w->close();
    h.auth.logout(AuthStore::LogoutReason::userInitiated);
    // Nothing is to happen, so nothing shows when it is over: the reactions get a fixed while.
    h.settle([&] { return false; }, 200);
    QVERIFY(!h.mainWindows.window());
    QVERIFY(!h.mainWindows.wizardWindow());
    QVERIFY(!h.loginWindow.window());
    QVERIFY(h.alerts.alerts.isEmpty());
    QVERIFY(!h.state.lastError());
}

void TestAccountHandlers::forcedLogoutExplainsTheReason_data()
{
    QTest::addColumn<QVariant>("reason"); // as text; invalid: empty
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    const QString replaced =
        QStringLiteral("你的账号刚刚在另一台设备上登录了。每个账号只能同时在一台设备使用，声笺会回到登录"
                       "页面，需要重新输入手机号验证。");
    const QString invalid = QStringLiteral("登录信息无效，请重新输入手机号登录。");
    QTest::newRow("session replaced") << QVariant("sessionReplaced") << "账号在其他设备登录" << replaced;
    QTest::newRow("banned") << QVariant("banned") << "账号已被封禁"
                            << "你的账号已被封禁，无法继续使用。如有疑问请联系客服。";
    QTest::newRow("session expired") << QVariant("sessionExpired") << "登录已过期"
                                     << "登录状态已过期，请重新输入手机号登录。";
    QTest::newRow("token invalid") << QVariant("tokenInvalid") << "登录失效" << invalid;
    QTest::newRow("no reason") << QVariant() << "登录失效" << invalid;
    QTest::newRow("reason not text") << QVariant(3) << "登录失效" << invalid;
    QTest::newRow("case differs") << QVariant("Banned") << "登录失效" << invalid;
    QTest::newRow("unknown reason") << QVariant("somethingNew") << "登录失效" << invalid;
}

void TestAccountHandlers::forcedLogoutExplainsTheReason()
{
    QFETCH(QVariant, reason);
    QFETCH(QString, title);
    QFETCH(QString, message);

    FlowHarness h;
    h.build();
    Q_EMIT h.auth.sessionReplaced(reason.toString());
    QVERIFY(h.settle([&] { return !h.alerts.alerts.isEmpty(); }));

    const AlertRequest alert = h.alerts.alerts.first();
    QCOMPARE(alert.title, title);
    QCOMPARE(alert.text, message);
    QCOMPARE(alert.style, AlertRequest::Style::Warning);
    QCOMPARE(alert.buttons, QStringList{QStringLiteral("好")});
    QCOMPARE(h.state.lastError(), std::optional<QString>(message));
}

void TestAccountHandlers::forcedLogoutStepsInOrder()
{
    FlowHarness h;
    h.auth.setUser(signedInUser(QStringLiteral("user-7")));
    h.alerts.holdAnswers = true;
    h.focusedText.focused =
        std::make_shared<FakeTextElement>(QStringLiteral("field"), QStringLiteral("hello"));
    h.build();
    AppState& s = h.state;
    QCOMPARE(h.memorySync.currentUserId(), std::optional<QString>(QStringLiteral("user-7")));
    h.mainWindows.show();
    h.mainWindows.showWizard();
    QVERIFY(h.startRecording());
    h.speak();
    // An edit being watched (a recording's start ends the watch of earlier insertions, so this
    // one began after it).
    h.learning->editObserver().startTracking(QStringLiteral("hello"));
    QVERIFY(h.learning->editObserver().isTracking());
    QStringList reported;
    QObject::connect(
        &h.learning->editObserver(), &MemoryEditObserver::editFinished,
        [&](const QString& ours, const QString& final) { reported << ours + QLatin1Char('>') + final; });

    h.auth.logout(AuthStore::LogoutReason::banned);
    QVERIFY(h.settle([&] { return !h.alerts.alerts.isEmpty(); }));
    // Before the alert is answered: the recording is gone, the error is set, the windows are
    // closed, and the logout's clean-up (on the account store's loggedOut, delivered before the
    // forced logout's reason) has stopped and unbound the vocabulary synchronisation; the login
    // window and the end of the edit watch wait for the answer.
    QVERIFY(!s.isRecording());
    QVERIFY(h.clipsOnDisk().isEmpty());
    QCOMPARE(s.lastError(),
             std::optional<QString>(QStringLiteral("你的账号已被封禁，无法继续使用。如有疑问请联系客服。")));
    // The closed windows go once their deletion is delivered.
    QVERIFY(h.settle([&] { return !h.mainWindows.window() && !h.mainWindows.wizardWindow(); }));
    QVERIFY(!h.loginWindow.window());
    QVERIFY(!h.memorySync.isStarted());
    QCOMPARE(h.memorySync.currentUserId(), std::nullopt);
    QVERIFY(reported.isEmpty());
    QVERIFY(h.learning->editObserver().isTracking());

    h.alerts.answerPending(0);
    QVERIFY(h.settle([&] { return h.loginWindow.window() != nullptr; }));
    QVERIFY(!h.memorySync.isStarted());
    QCOMPARE(h.memorySync.currentUserId(), std::nullopt);
    // The watched edit is reported as it stands, once, and watching ends.
    QCOMPARE(reported, QStringList{QStringLiteral("hello>hello")});
    QVERIFY(!h.learning->editObserver().isTracking());
    QCOMPARE(h.alerts.alerts.size(), 1);
}

void TestAccountHandlers::refusedTokenDuringAFlow()
{
    FlowHarness h;
    h.service.setReply("POST", "/api/asr/transcribe",
                       FakeKovaService::Reply::json(QJsonObject{{"error", "session_replaced"}}, 401));
    h.build();
    AppState& s = h.state;
    QVERIFY(h.dictate());
    QVERIFY(h.settle([&] { return !h.alerts.alerts.isEmpty(); }));
    QCOMPARE(h.alerts.alerts.first().title, QStringLiteral("账号在其他设备登录"));
    QVERIFY(!s.isProcessing());
    QVERIFY(h.pasted.isEmpty());
    QVERIFY(!h.auth.isSignedIn());
    // The flow's own failure text is replaced by the explanation.
    QVERIFY(
        s.lastError().value_or(QString()).startsWith(QStringLiteral("你的账号刚刚在另一台设备上登录了。")));
    QVERIFY(h.settle([&] { return h.loginWindow.window() != nullptr; }));
}

QTEST_MAIN(TestAccountHandlers)
#include "tst_account_handlers.moc"
