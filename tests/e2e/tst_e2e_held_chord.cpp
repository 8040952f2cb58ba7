#include "Accessible.h"
#include "TalvoriSession.h"

#include <QProcess>
#include <QTest>

// The real program beside another program that holds its chat chord (Control + ;) on the root
// window when it starts: the user is told once in an alert, the settings say so in the chat row,
// and once the other program quits, a press of the chord takes it back: the note goes, and the
// chord opens the chat.
class TestE2EHeldChord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void aChordHeldAtTheStartIsToldAndTakenBackOnceFree();
    void cleanupTestCase();

private:
    // Control + ; held as a person holds it, in one xdotool run.
    static bool holdControlSemicolon();
    static bool shows(const QString& text);
    static bool chatWindowShown();
    bool startGrab();
    void stopGrab();

    TalvoriSession session;
    std::unique_ptr<QProcess> m_grab;
};

namespace {
const QString kNote = QStringLiteral(
    "Another program already uses this key combination, so this shortcut does nothing: Ctrl + ;");
} // namespace

bool TestE2EHeldChord::holdControlSemicolon()
{
    return TalvoriSession::xdotool({"keydown", "Control_L", "sleep", "0.05", "keydown", "semicolon", "sleep",
                                    "0.15", "keyup", "semicolon", "sleep", "0.05", "keyup", "Control_L"});
}

bool TestE2EHeldChord::shows(const QString& text)
{
    for (const QString& shown : Accessible::texts(QStringLiteral("talvori")))
        if (shown.contains(text))
            return true;
    return false;
}

bool TestE2EHeldChord::chatWindowShown()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^声笺 AI 对话$"});
    return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
}

bool TestE2EHeldChord::startGrab()
{
    m_grab = std::make_unique<QProcess>();
    m_grab->start(qEnvironmentVariable("TALVORI_BUILD_DIR") +
                      QStringLiteral("/tests/e2e/talvori_test_grabkey"),
                  {QStringLiteral("semicolon"), QStringLiteral("control")});
    return m_grab->waitForStarted(10000) && m_grab->waitForReadyRead(10000) &&
           m_grab->readLine().trimmed() == "GRABBED";
}

void TestE2EHeldChord::stopGrab()
{
    if (!m_grab)
        return;
    m_grab->closeWriteChannel(); // it lets go when its input closes
    if (!m_grab->waitForFinished(10000))
        m_grab->kill();
    m_grab.reset();
}

void TestE2EHeldChord::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    QVERIFY(session.startService({}));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
}

void TestE2EHeldChord::aChordHeldAtTheStartIsToldAndTakenBackOnceFree()
{
    QVERIFY(startGrab());
    QVERIFY(session.writeDefaults()); // set up, with the default keys: Control + ; chats
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));

    // Told in an alert, naming the shortcut; its button leads to the settings, which say it too.
    QVERIFY2(QTest::qWaitFor([] { return shows(QStringLiteral("AI Chat: Ctrl + ;")); }, 20000),
             qPrintable(session.talvoriOutput()));
    TalvoriSession::screenshot(QStringLiteral("held-chord-alert"));
    QVERIFY(session.clickButton(QStringLiteral("Choose Other Shortcuts")));
    QVERIFY2(QTest::qWaitFor([] { return shows(kNote); }, 20000),
             qPrintable(Accessible::texts(QStringLiteral("talvori")).join(QLatin1Char('\n'))));

    // Pressed while the other program still holds it: the other program gets it, nothing changes,
    // and nothing is told again. The key goes to that program with no sign here: the state is
    // read well after it would have changed.
    QVERIFY(holdControlSemicolon());
    QTest::qWait(1000);
    QVERIFY(shows(kNote));
    QVERIFY(!shows(QStringLiteral("AI Chat: Ctrl + ;")));
    QVERIFY(!chatWindowShown());

    // The other program quits; the first press takes the chord back and the note goes.
    stopGrab();
    QVERIFY(holdControlSemicolon());
    QVERIFY2(QTest::qWaitFor([] { return !shows(kNote); }, 10000), qPrintable(session.talvoriOutput()));
    TalvoriSession::screenshot(QStringLiteral("held-chord-taken-back"));
    // From the next press on, the chord is the program's.
    QVERIFY(holdControlSemicolon());
    QVERIFY2(QTest::qWaitFor([] { return chatWindowShown(); }, 15000), qPrintable(session.talvoriOutput()));
    QVERIFY(session.stopTalvori());
}

void TestE2EHeldChord::cleanupTestCase()
{
    QVERIFY(session.stopTalvori());
    stopGrab();
}

QTEST_MAIN(TestE2EHeldChord)
#include "tst_e2e_held_chord.moc"
