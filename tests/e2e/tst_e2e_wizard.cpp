#include "Accessible.h"
#include "TalvoriSession.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <optional>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// The real program's first run: signed in, setup not yet complete. The setup wizard opens; the
// user continues past the permissions, speaks for the microphone test (speech played into the
// null sink), presses Control for the shortcut test (which dictates nothing), passes the four
// practice tasks doing exactly what their rows show, with the real shortcuts pressed as a person
// presses them, speech, the fake service's
// replies and the chat window, and finishes: the main window opens and setup is stored as
// complete, so the next start opens no wizard. Screenshots of every step.
class TestE2EWizard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void permissions();
    void microphoneTest();
    void shortcutTestDictatesNothing();
    void transcribeTask();
    void translateTask();
    void rewriteTask();
    void chatTask();
    void finishOpensTheMainWindowAndStoresSetup();
    void nextStartOpensNoWizard();
    void cleanupTestCase();

private:
    // The X server's Caps Lock.
    static bool capsLockOn();
    // Presses a key for about 100 ms, as a person taps it.
    static bool tap(const QString& key);
    // Holds a modifier and presses a key with it for about 150 ms.
    static bool chord(const QString& modifier, const QString& key);
    // Waits until the program shows a button of that name that can be pressed.
    static bool waitForEnabledButton(const QString& name, int timeoutMs = 20000);
    static bool windowShown(const QString& title);
    // The active window's title; none when xdotool does not answer.
    static std::optional<QString> activeWindowTitle();
    static bool windowActive(const QString& title);
    // Waits until the practice task of that title has slid in and the one before it has gone.
    static bool waitForTask(const QString& title, const QString& previous);
    bool clickWhenEnabled(const QString& name);
    QJsonObject lastBody(const QByteArray& path) const;
    QString defaultsFile() const;
    QString diagnostics();
    // The active window's title and every text the program shows, then its output (asks the
    // desktop: for a failure's message only).
    QString whatShows();

    TalvoriSession session;
    const QString recognised = QStringLiteral("来自假服务的文字");
    const QString translated = QStringLiteral("Text from the fake service");
    const QString rewritten = QStringLiteral("Rewritten by the fake service");
    const QString rewriteSample = QStringLiteral(
        "这是 声笺 的演示文本，它能够识别语音、润色文字、翻译成多种语言，还能按你的指令改写已选中的内容。");
};

bool TestE2EWizard::capsLockOn()
{
    // Asked of the server on a connection of its own, as any program would see it.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XkbStateRec state{};
    const bool on = XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
    XCloseDisplay(display);
    return on;
}

bool TestE2EWizard::tap(const QString& key)
{
    return TalvoriSession::xdotool({"keydown", key, "sleep", "0.1", "keyup", key});
}

bool TestE2EWizard::chord(const QString& modifier, const QString& key)
{
    return TalvoriSession::xdotool({"keydown", modifier, "sleep", "0.05", "keydown", key, "sleep", "0.15",
                                    "keyup", key, "sleep", "0.05", "keyup", modifier});
}

bool TestE2EWizard::waitForEnabledButton(const QString& name, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return Accessible::findEnabled(QStringLiteral("talvori"), name).has_value(); }, timeoutMs);
}

bool TestE2EWizard::windowShown(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--onlyvisible", "--name", QLatin1Char('^') + title + QLatin1Char('$')});
    return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
}

std::optional<QString> TestE2EWizard::activeWindowTitle()
{
    QProcess active;
    active.start(QStringLiteral("xdotool"), {"getactivewindow", "getwindowname"});
    if (!active.waitForFinished(5000))
        return std::nullopt;
    return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
}

bool TestE2EWizard::windowActive(const QString& title)
{
    return activeWindowTitle() == title;
}

bool TestE2EWizard::waitForTask(const QString& title, const QString& previous)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList shown = Accessible::texts(QStringLiteral("talvori"));
            return shown.contains(title) && !shown.contains(previous);
        },
        15000);
}

bool TestE2EWizard::clickWhenEnabled(const QString& name)
{
    return waitForEnabledButton(name) && session.clickButton(name);
}

QJsonObject TestE2EWizard::lastBody(const QByteArray& path) const
{
    const auto requests = session.requests("POST", path);
    if (requests.isEmpty())
        return {};
    return QJsonDocument::fromJson(requests.last().value("body").toString().toUtf8()).object();
}

QString TestE2EWizard::defaultsFile() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Talvori/Talvori.json");
}

QString TestE2EWizard::diagnostics()
{
    return session.talvoriOutput();
}

QString TestE2EWizard::whatShows()
{
    return QStringLiteral("active window: %1\nshown: %2\n%3")
        .arg(activeWindowTitle().value_or(QStringLiteral("(xdotool did not answer)")),
             Accessible::texts(QStringLiteral("talvori")).join(QStringLiteral(" | ")), diagnostics());
}

void TestE2EWizard::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    const QJsonArray routes{
        TalvoriSession::textRoute(QStringLiteral("/api/asr/transcribe"), recognised),
        TalvoriSession::textRoute(QStringLiteral("/api/llm/translate"), translated),
        TalvoriSession::textRoute(QStringLiteral("/api/llm/rewrite"), rewritten),
    };
    QVERIFY(session.startService(routes));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
    QVERIFY(session.writeDefaults(QJsonObject{{"has_completed_setup", false}}));
    QVERIFY(session.startTalvori());
    QVERIFY2(TalvoriSession::waitForWindow(QStringLiteral("Talvori Setup")), qPrintable(diagnostics()));
    // Without a tray the main window opens too; the wizard comes on top of it.
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Talvori Setup$"});
    QVERIFY(search.waitForFinished(5000));
    const quint64 wizard = search.readAllStandardOutput().trimmed().split('\n').first().toULongLong();
    QVERIFY(wizard);
    QVERIFY(TalvoriSession::activate(wizard));
}

void TestE2EWizard::permissions()
{
    // The desktop session trusts and has a microphone: nothing to grant, Continue leads on.
    QVERIFY2(waitForEnabledButton(QStringLiteral("Continue")), qPrintable(diagnostics()));
    QVERIFY(!Accessible::find(QStringLiteral("talvori"), QStringLiteral("Grant Access")));
    TalvoriSession::screenshot(QStringLiteral("wizard-1-permissions"));
    QVERIFY(session.clickButton(QStringLiteral("Continue")));
}

void TestE2EWizard::microphoneTest()
{
    QVERIFY(Accessible::find(QStringLiteral("talvori"), QStringLiteral("下一步：测快捷键")).has_value());
    QVERIFY(!Accessible::findEnabled(QStringLiteral("talvori"), QStringLiteral("下一步：测快捷键")));
    QVERIFY(session.speak(QStringLiteral("Hello, this is the microphone test.")));
    QVERIFY2(waitForEnabledButton(QStringLiteral("下一步：测快捷键"), 10000), qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-2-microphone"));
    QVERIFY(session.clickButton(QStringLiteral("下一步：测快捷键")));
}

void TestE2EWizard::shortcutTestDictatesNothing()
{
    const bool shown = QTest::qWaitFor(
        [] { return Accessible::texts(QStringLiteral("talvori")).contains(QStringLiteral("测一下快捷键")); },
        10000);
    QVERIFY2(shown, shown ? "" : qPrintable(whatShows()));
    // The keyboard settings button where this desktop has them, else the words in its place.
    const bool keyboardSettingsOffered =
        Accessible::find(QStringLiteral("talvori"), QStringLiteral("打开键盘设置")).has_value() ||
        Accessible::texts(QStringLiteral("talvori"))
            .contains(QStringLiteral("No reaction? Check your desktop's keyboard settings for a shortcut "
                                     "that uses the same keys."));
    QVERIFY2(keyboardSettingsOffered, qPrintable(whatShows()));
    QVERIFY(!Accessible::findEnabled(QStringLiteral("talvori"), QStringLiteral("Next")));
    TalvoriSession::screenshot(QStringLiteral("wizard-3-shortcut-waiting"));
    QVERIFY(tap(QStringLiteral("Control_L")));
    // The microphone was heard and the key seen: the wizard's Next opens.
    QVERIFY2(waitForEnabledButton(QStringLiteral("Next"), 10000), qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-4-shortcut-seen"));
    // The shortcuts are held off here: tap, speak, tap starts and sends no dictation.
    TalvoriSession::waitPastTapSuppression();
    QVERIFY(session.speak(QStringLiteral("This must not be dictated.")));
    QVERIFY(tap(QStringLiteral("Control_L")));
    // A dictation that does not happen leaves no sign to wait for: the check is that none has come
    // by well after a dictation would have sent its clip.
    QTest::qWait(1500);
    QCOMPARE(session.requests("POST", "/api/asr/transcribe").size(), 0);
    QVERIFY(session.clickButton(QStringLiteral("Next")));
}

void TestE2EWizard::transcribeTask()
{
    QVERIFY(waitForEnabledButton(QStringLiteral("Back")));
    QVERIFY(Accessible::find(QStringLiteral("talvori"), QStringLiteral("还差 4 个")).has_value());
    TalvoriSession::screenshot(QStringLiteral("wizard-5-task-transcribe"));
    TalvoriSession::waitPastTapSuppression(); // the shortcuts are back
    const QStringList before = session.recordings();
    QVERIFY(tap(QStringLiteral("Control_L")));
    QVERIFY2(session.waitForNewRecording(before), qPrintable(diagnostics()));
    QVERIFY(session.speak(QStringLiteral("Hello Talvori.")));
    QVERIFY(tap(QStringLiteral("Control_L")));
    // The text lands in the wizard's own field; the task passes.
    QVERIFY2(
        QTest::qWaitFor(
            [] {
                TalvoriSession::screenshot(QStringLiteral("wizard-6-task-passed"));
                return Accessible::find(QStringLiteral("talvori"), QStringLiteral("还差 3 个")).has_value();
            },
            30000),
        qPrintable(diagnostics()));
    QCOMPARE(session.requests("POST", "/api/asr/transcribe").size(), 1);
}

void TestE2EWizard::translateTask()
{
    // The next task slides in after the badge.
    QVERIFY2(waitForTask(QStringLiteral("让它替你翻译"), QStringLiteral("让它听懂你")),
             qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-7-task-translate"));
    // As the row shows: Control + Caps Lock, speak, Control. Caps Lock stays as it was.
    QVERIFY(!capsLockOn());
    const QStringList before = session.recordings();
    QVERIFY(chord(QStringLiteral("Control_L"), QStringLiteral("Caps_Lock")));
    QVERIFY2(session.waitForNewRecording(before), qPrintable(diagnostics()));
    QVERIFY(session.speak(QStringLiteral("Please translate this sentence.")));
    QVERIFY(tap(QStringLiteral("Control_L")));
    QVERIFY2(
        QTest::qWaitFor(
            [] {
                return Accessible::find(QStringLiteral("talvori"), QStringLiteral("还差 2 个")).has_value();
            },
            30000),
        qPrintable(diagnostics()));
    QCOMPARE(lastBody("/api/llm/translate").value("text").toString(), recognised);
    QVERIFY(!capsLockOn());
}

void TestE2EWizard::rewriteTask()
{
    QVERIFY2(waitForTask(QStringLiteral("让它替你改写"), QStringLiteral("让它替你翻译")),
             qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-8-task-rewrite"));
    // As the row shows: Control + Space (a chord, let go at once), speak, Control.
    const QStringList before = session.recordings();
    QVERIFY(chord(QStringLiteral("Control_L"), QStringLiteral("space")));
    // The selection has been copied, the recording has started and goes on.
    QVERIFY2(session.waitForNewRecording(before), qPrintable(diagnostics()));
    QVERIFY(session.speak(QStringLiteral("Make it shorter.")));
    QVERIFY(tap(QStringLiteral("Control_L")));
    QVERIFY2(
        QTest::qWaitFor(
            [] {
                return Accessible::find(QStringLiteral("talvori"), QStringLiteral("还差 1 个")).has_value();
            },
            30000),
        qPrintable(diagnostics()));
    // The sample the task had selected is what was rewritten.
    const QJsonObject body = lastBody("/api/llm/rewrite");
    QCOMPARE(body.value("selectedText").toString(), rewriteSample);
    QCOMPARE(body.value("instruction").toString(), recognised);
}

void TestE2EWizard::chatTask()
{
    QVERIFY2(waitForTask(QStringLiteral("让它随时聊天"), QStringLiteral("让它替你改写")),
             qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-9-task-chat"));
    QVERIFY(chord(QStringLiteral("Control_L"), QStringLiteral("semicolon")));
    QVERIFY2(QTest::qWaitFor([] { return windowShown(QStringLiteral("声笺 AI 对话")); }, 15000),
             qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-10-chat-open"));
    // Esc, once the chat window has the keyboard, closes it; the task has passed.
    QVERIFY(QTest::qWaitFor([] { return windowActive(QStringLiteral("声笺 AI 对话")); }, 10000));
    QVERIFY(tap(QStringLiteral("Escape")));
    QVERIFY(QTest::qWaitFor([] { return !windowShown(QStringLiteral("声笺 AI 对话")); }, 10000));
    QVERIFY2(waitForEnabledButton(QStringLiteral("Next"), 15000), qPrintable(diagnostics()));
    TalvoriSession::screenshot(QStringLiteral("wizard-11-all-done"));
}

void TestE2EWizard::finishOpensTheMainWindowAndStoresSetup()
{
    QVERIFY(session.clickButton(QStringLiteral("Next")));
    QVERIFY(waitForEnabledButton(QStringLiteral("开始使用 声笺")));
    QVERIFY(!Accessible::find(QStringLiteral("talvori"), QStringLiteral("Back")));
    TalvoriSession::screenshot(QStringLiteral("wizard-12-ready"));
    QVERIFY(session.clickButton(QStringLiteral("开始使用 声笺")));
    QVERIFY(QTest::qWaitFor([] { return !windowShown(QStringLiteral("Talvori Setup")); }, 10000));
    QVERIFY(windowShown(QStringLiteral("声笺")));
    TalvoriSession::screenshot(QStringLiteral("wizard-13-main-window"));
    QVERIFY(session.stopTalvori());
    QFile file(defaultsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("has_completed_setup"), QJsonValue(true));
}

void TestE2EWizard::nextStartOpensNoWizard()
{
    const int pulls = int(session.requests("GET", "/api/me/preferences").size());
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    // The start-up has run to where it would open the wizard.
    QVERIFY(QTest::qWaitFor([&] { return session.requests("GET", "/api/me/preferences").size() > pulls; },
                            20000));
    // A window that does not open leaves no sign to wait for: the check is that none has opened by
    // well after the start-up would have shown it.
    QTest::qWait(1500);
    QVERIFY(!windowShown(QStringLiteral("Talvori Setup")));
}

void TestE2EWizard::cleanupTestCase()
{
    QVERIFY(session.stopTalvori());
}

QTEST_MAIN(TestE2EWizard)
#include "tst_e2e_wizard.moc"
