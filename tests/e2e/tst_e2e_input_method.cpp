#include "Accessible.h"
#include "TalvoriSession.h"
#include "TextFieldClient.h"
#include "foundation/ShortcutConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The real program beside a real input method and a real other program's global shortcut:
// fcitx5 (its defaults: Control + Space switches it, Control + ; opens its clipboard) with a GTK
// field typing through it, and a small X client holding Control + ; on the root window.
// A user who set up the program with the earlier defaults (Control + Space rewrites) is told once,
// takes the suggested keys, and fcitx5's switch key switches again. A chord held by another
// program is told in the log, on the setup wizard's shortcut test and in the settings.
class TestE2EInputMethod : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void anEarlierUserIsToldOnceAndTheSwitchKeySwitchesAgain();
    void aChordAnotherProgramHoldsIsTold();
    void cleanupTestCase();

private:
    // What fcitx5-remote answers: 1 inactive (English), 2 active, 0 no focused field.
    static int fcitxState();
    // Control + Space held as a person holds it, in one xdotool run.
    static bool holdControlSpace();
    // The JSON of a shortcut as the preferences file keeps it.
    static QJsonValue stored(const ShortcutConfig& shortcut);
    std::optional<ShortcutConfig> storedShortcut(const QString& key) const;
    static bool texts(const QString& text);
    bool startField();
    bool startFcitx5();
    // Starts the other program holding `key` with `modifiers`; true once it holds it.
    bool startGrab(const QStringList& arguments);
    void stopProgram(std::unique_ptr<QProcess>& process);

    TalvoriSession session;
    std::unique_ptr<QProcess> m_fcitx;
    std::unique_ptr<QProcess> m_grab;
    std::unique_ptr<TextFieldClient> m_field;
};

int TestE2EInputMethod::fcitxState()
{
    QProcess remote;
    remote.start(QStringLiteral("fcitx5-remote"), {});
    if (!remote.waitForFinished(5000))
        return -1;
    return remote.readAllStandardOutput().trimmed().toInt();
}

bool TestE2EInputMethod::holdControlSpace()
{
    return TalvoriSession::xdotool({"keydown", "Control_L", "sleep", "0.05", "keydown", "space", "sleep",
                                    "0.15", "keyup", "space", "sleep", "0.05", "keyup", "Control_L"});
}

QJsonValue TestE2EInputMethod::stored(const ShortcutConfig& shortcut)
{
    return QJsonObject{{"$bytes", QString::fromLatin1(shortcut.toJsonData().toBase64())}};
}

std::optional<ShortcutConfig> TestE2EInputMethod::storedShortcut(const QString& key) const
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Talvori/Talvori.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject value = QJsonDocument::fromJson(file.readAll()).object().value(key).toObject();
    return ShortcutConfig::fromJsonData(QByteArray::fromBase64(value.value("$bytes").toString().toLatin1()));
}

bool TestE2EInputMethod::texts(const QString& text)
{
    return QTest::qWaitFor(
        [&] {
            for (const QString& shown : Accessible::texts(QStringLiteral("talvori")))
                if (shown.contains(text))
                    return true;
            return false;
        },
        20000);
}

bool TestE2EInputMethod::startFcitx5()
{
    // A group of the US keyboard and pinyin, as a Chinese user has it.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/fcitx5");
    QDir().mkpath(folder);
    QFile profile(folder + QStringLiteral("/profile"));
    if (!profile.open(QIODevice::WriteOnly))
        return false;
    profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                  "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                  "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                  "[GroupOrder]\n0=Default\n");
    profile.close();
    m_fcitx = std::make_unique<QProcess>();
    m_fcitx->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_fcitx->setStandardOutputFile(QProcess::nullDevice());
    m_fcitx->start(QStringLiteral("fcitx5"), {QStringLiteral("--verbose=*=0")});
    if (!m_fcitx->waitForStarted(10000))
        return false;
    // Asked of the bus, not of fcitx5-remote, which would start one of its own.
    return QTest::qWaitFor(
        [] {
            QProcess ask;
            ask.start(QStringLiteral("gdbus"), {"call", "--session", "--dest", "org.freedesktop.DBus",
                                                "--object-path", "/org/freedesktop/DBus", "--method",
                                                "org.freedesktop.DBus.NameHasOwner", "org.fcitx.Fcitx5"});
            return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("true");
        },
        20000);
}

bool TestE2EInputMethod::startField()
{
    m_field = std::make_unique<TextFieldClient>();
    return m_field->start(
        QStringLiteral("/usr/bin/python3"),
        {qEnvironmentVariable("TALVORI_SOURCE_DIR") + QStringLiteral("/tests/e2e/gtk_textfield.py")});
}

bool TestE2EInputMethod::startGrab(const QStringList& arguments)
{
    m_grab = std::make_unique<QProcess>();
    m_grab->start(qEnvironmentVariable("TALVORI_BUILD_DIR") +
                      QStringLiteral("/tests/e2e/talvori_test_grabkey"),
                  arguments);
    return m_grab->waitForStarted(10000) && m_grab->waitForReadyRead(10000) &&
           m_grab->readLine().trimmed() == "GRABBED";
}

void TestE2EInputMethod::stopProgram(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    process->closeWriteChannel();
    process->terminate();
    if (!process->waitForFinished(10000))
        process->kill();
    process.reset();
}

void TestE2EInputMethod::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    QVERIFY(session.startService({}));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
    // The session types through fcitx5, as im-config sets it up for every program started in it.
    qputenv("GTK_IM_MODULE", "fcitx");
    qputenv("XMODIFIERS", "@im=fcitx");
    QVERIFY(startFcitx5());
    QVERIFY(startField());
    QVERIFY(TalvoriSession::activate(m_field->window));
    QVERIFY(QTest::qWaitFor([] { return fcitxState() == 1; }, 10000));
}

void TestE2EInputMethod::anEarlierUserIsToldOnceAndTheSwitchKeySwitchesAgain()
{
    const ShortcutConfig controlSpace{49, ShortcutConfig::controlMask, false, false};
    const ShortcutConfig controlSemicolon{41, ShortcutConfig::controlMask, false, false};
    QVERIFY(session.writeDefaults(
        {{"shortcut_ai_rewrite", stored(controlSpace)}, {"shortcut_chat", stored(controlSemicolon)}}));
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return Accessible::find(QStringLiteral("talvori"),
                                             QStringLiteral("Use the Suggested Shortcuts"))
                         .has_value();
                 },
                 20000),
             qPrintable(session.talvoriOutput()));
    QVERIFY(
        texts(QStringLiteral("AI Rewrite: Ctrl + Space (fcitx5, switching input methods). Suggested: Ctrl + "
                             "Alt + Space")));
    QVERIFY(texts(QStringLiteral("AI Chat: Ctrl + ; (fcitx5, clipboard). Suggested: Ctrl + Alt + ;")));
    TalvoriSession::screenshot(QStringLiteral("input-method-notice"));

    // Unanswered, the program holds Control + Space: fcitx5 does not switch.
    QVERIFY(TalvoriSession::activate(m_field->window));
    QVERIFY(holdControlSpace());
    // A switch that does not happen leaves no sign: the state is read well after fcitx5 would
    // have switched.
    QTest::qWait(700);
    QCOMPARE(fcitxState(), 1);

    QVERIFY(
        TalvoriSession::xdotool({"search", "--name", "^Shortcuts and your input method$", "windowactivate"}));
    QVERIFY(session.clickButton(QStringLiteral("Use the Suggested Shortcuts")));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return storedShortcut(QStringLiteral("shortcut_ai_rewrite")) ==
                            ShortcutConfig{49, ShortcutConfig::controlMask | ShortcutConfig::optionMask,
                                           false, false};
                 },
                 10000),
             qPrintable(session.talvoriOutput()));
    QCOMPARE(storedShortcut(QStringLiteral("shortcut_chat")),
             (ShortcutConfig{41, ShortcutConfig::controlMask | ShortcutConfig::optionMask, false, false}));

    // fcitx5's switch key switches again, both ways.
    QVERIFY(TalvoriSession::activate(m_field->window));
    QVERIFY(holdControlSpace());
    QVERIFY2(QTest::qWaitFor([] { return fcitxState() == 2; }, 5000), qPrintable(session.talvoriOutput()));
    QVERIFY(holdControlSpace());
    QVERIFY(QTest::qWaitFor([] { return fcitxState() == 1; }, 5000));

    // Told once: the next start says nothing.
    QVERIFY(session.stopTalvori());
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    // The notice comes right after the first window when it comes: nothing by well after that.
    QTest::qWait(3000);
    QVERIFY(!Accessible::find(QStringLiteral("talvori"), QStringLiteral("Use the Suggested Shortcuts")));
    QVERIFY(!Accessible::find(QStringLiteral("talvori"), QStringLiteral("Keep My Shortcuts")));
    QVERIFY(session.stopTalvori());
}

void TestE2EInputMethod::aChordAnotherProgramHoldsIsTold()
{
    // Without the input method this time: the usual default keys, Control + ; among them.
    qunsetenv("GTK_IM_MODULE");
    qunsetenv("XMODIFIERS");
    QVERIFY(startGrab({QStringLiteral("semicolon"), QStringLiteral("control")}));

    // A first start: the setup wizard's shortcut test tells it, with its way out.
    QVERIFY(session.writeDefaults({{"has_completed_setup", false}}));
    QVERIFY(session.startTalvori());
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return session.talvoriOutput().contains(
                         QLatin1String("The shortcut Ctrl + ; does nothing: another program holds that key "
                                       "combination."));
                 },
                 20000),
             qPrintable(session.talvoriOutput()));
    QVERIFY(session.clickButton(QStringLiteral("Continue"), 20000));
    QVERIFY(session.speak(QStringLiteral("Hello, this is the microphone test.")));
    QVERIFY(QTest::qWaitFor(
        [] {
            return Accessible::findEnabled(QStringLiteral("talvori"), QStringLiteral("下一步：测快捷键"))
                .has_value();
        },
        10000));
    QVERIFY(session.clickButton(QStringLiteral("下一步：测快捷键")));
    QVERIFY2(
        texts(QStringLiteral("AI Chat — Another program already uses this key combination, so this shortcut "
                             "does nothing: Ctrl + ;")),
        qPrintable(Accessible::texts(QStringLiteral("talvori")).join(QLatin1Char('\n'))));
    QVERIFY(Accessible::find(QStringLiteral("talvori"), QStringLiteral("Use Ctrl + Alt + ;")).has_value());
    TalvoriSession::screenshot(QStringLiteral("input-method-wizard-taken"));
    QVERIFY(session.stopTalvori());

    // Set up already: the shortcut settings tell it in the chat row.
    QVERIFY(session.writeDefaults());
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    // The alert that tells it comes first.
    QVERIFY(session.clickButton(QStringLiteral("OK"), 20000));
    QVERIFY(session.clickButton(QStringLiteral("设置")));
    QVERIFY2(texts(QStringLiteral("Another program already uses this key combination, so this shortcut does "
                                  "nothing: Ctrl + ;\nClick the key to choose another one.")),
             qPrintable(Accessible::texts(QStringLiteral("talvori")).join(QLatin1Char('\n'))));
    TalvoriSession::screenshot(QStringLiteral("input-method-settings-taken"));
    QVERIFY(session.stopTalvori());
}

void TestE2EInputMethod::cleanupTestCase()
{
    QVERIFY(session.stopTalvori());
    stopProgram(m_grab);
    m_field.reset();
    stopProgram(m_fcitx);
}

QTEST_MAIN(TestE2EInputMethod)
#include "tst_e2e_input_method.moc"
