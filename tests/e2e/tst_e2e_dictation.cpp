#include "Accessible.h"
#include "TalvoriSession.h"
#include "TextFieldClient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

// The real program, signed in with setup complete, against the fake service: the user taps the
// transcribe shortcut, speaks into the microphone, taps again, and the recognised text lands in
// another program's text field. Then the same as a translation, an AI rewrite of what is selected
// in a GTK program's field, with one of the program's own windows opened while the user speaks, and
// with the preview on.
class TestE2EDictation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void transcribeIntoAnotherProgram();
    void translateIntoAnotherProgram();
    void rewriteTheSelectionOfAGtkFieldWhileHoldingTheShortcut();
    void programsOwnWindowOpenedWhileSpeaking();
    void previewWaitsForApply();
    void clipOfAKilledRunIsRemovedAtTheNextStart();
    void cleanupTestCase();

private:
    // The last upload's audio, checked to be a mono 16 kHz AAC .m4a with ffprobe.
    void verifyLastUpload(int expectedUploads);

    TalvoriSession session;
    const QString recognised = QStringLiteral("来自假服务的文字");
    const QString translated = QStringLiteral("Text from the fake service");
    const QString rewritten = QStringLiteral("Rewritten by the fake service");
};

void TestE2EDictation::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    const QJsonArray routes{
        TalvoriSession::textRoute(QStringLiteral("/api/asr/transcribe"), recognised),
        TalvoriSession::textRoute(QStringLiteral("/api/llm/translate"), translated),
        TalvoriSession::textRoute(QStringLiteral("/api/llm/rewrite"), rewritten),
    };
    QVERIFY(session.startService(routes));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
    QVERIFY(session.writeDefaults());
    QVERIFY(session.startTalvori());
    // No tray under openbox: the main window stands in for it; the user's field comes after.
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    QVERIFY(session.startTextField());
    // The program is up once its start-up pulls reached the service.
    QVERIFY2(
        QTest::qWaitFor([&] { return !session.requests("GET", "/api/me/preferences").isEmpty(); }, 20000),
        qPrintable(session.talvoriOutput()));
    QVERIFY(session.focusField());
}

void TestE2EDictation::verifyLastUpload(int expectedUploads)
{
    const auto uploads = session.requests("POST", "/api/asr/transcribe");
    QCOMPARE(uploads.size(), expectedUploads);
    const QJsonObject body =
        QJsonDocument::fromJson(uploads.last().value("body").toString().toUtf8()).object();
    QCOMPARE(body.value("mimeType").toString(), QStringLiteral("audio/mp4"));
    const QByteArray audio = QByteArray::fromBase64(body.value("audio").toString().toLatin1());
    QVERIFY2(audio.size() > 1000, qPrintable(QString::number(audio.size())));
    QCOMPARE(audio.mid(4, 4), QByteArray("ftyp"));

    const QString file = session.dir() + QStringLiteral("/upload.m4a");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(audio);
    out.close();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                 QStringLiteral("compact=p=0:nk=1"), file});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("aac|16000|1"));
}

void TestE2EDictation::transcribeIntoAnotherProgram()
{
    QVERIFY(session.clearField());
    const QStringList before = session.recordings();
    QVERIFY(TalvoriSession::tapControl());
    QVERIFY2(session.waitForNewRecording(before), qPrintable(session.talvoriOutput()));
    QVERIFY(session.speak(QStringLiteral("Hello, this is a dictation test.")));
    QVERIFY(TalvoriSession::tapControl());

    QVERIFY2(QTest::qWaitFor([&] { return session.fieldText() == recognised; }, 30000),
             qPrintable(session.fieldText() + QLatin1Char('\n') + session.talvoriOutput()));
    verifyLastUpload(1);
}

void TestE2EDictation::translateIntoAnotherProgram()
{
    QVERIFY(session.clearField());
    TalvoriSession::waitPastTapSuppression();
    // The translate shortcut of the default key set: Control + Caps Lock, pressed to start and
    // again to stop (which also leaves Caps Lock as it was).
    const QStringList chord{QStringLiteral("keydown"), QStringLiteral("Control_L"),
                            QStringLiteral("key"),     QStringLiteral("Caps_Lock"),
                            QStringLiteral("keyup"),   QStringLiteral("Control_L")};
    const QStringList before = session.recordings();
    QVERIFY(TalvoriSession::xdotool(chord));
    QVERIFY2(session.waitForNewRecording(before), qPrintable(session.talvoriOutput()));
    QVERIFY(session.speak(QStringLiteral("Please translate this sentence.")));
    QVERIFY(TalvoriSession::xdotool(chord));

    QVERIFY2(QTest::qWaitFor([&] { return session.fieldText() == translated; }, 30000),
             qPrintable(session.fieldText() + QLatin1Char('\n') + session.talvoriOutput()));
    verifyLastUpload(2);
    const auto translations = session.requests("POST", "/api/llm/translate");
    QCOMPARE(translations.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(translations.first().value("body").toString().toUtf8()).object();
    QCOMPARE(body.value("text").toString(), recognised);
}

void TestE2EDictation::rewriteTheSelectionOfAGtkFieldWhileHoldingTheShortcut()
{
    TextFieldClient field;
    QVERIFY(field.start(QStringLiteral("/usr/bin/python3"), {qEnvironmentVariable("TALVORI_SOURCE_DIR") +
                                                             QStringLiteral("/tests/e2e/gtk_textfield.py")}));
    QVERIFY(TalvoriSession::activate(field.window));
    const QByteArray selection = "Some words that want rewriting";
    QCOMPARE(field.ask("select " + selection), QByteArray("OK"));
    TalvoriSession::waitPastTapSuppression();

    // The AI-rewrite shortcut of the default key set, Control + Space, held while the user speaks
    // the instruction and let go after it, as a person does.
    const QStringList before = session.recordings();
    QVERIFY(TalvoriSession::xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L"),
                                     QStringLiteral("sleep"), QStringLiteral("0.06"),
                                     QStringLiteral("keydown"), QStringLiteral("space")}));
    // The selection has been copied and the recording has started.
    QVERIFY2(session.waitForNewRecording(before), qPrintable(session.talvoriOutput()));
    QVERIFY(session.speak(QStringLiteral("Make this sound more polite.")));
    QVERIFY(TalvoriSession::xdotool({QStringLiteral("keyup"), QStringLiteral("space"),
                                     QStringLiteral("sleep"), QStringLiteral("0.06"), QStringLiteral("keyup"),
                                     QStringLiteral("Control_L")}));

    // The rewrite replaces the selection.
    QVERIFY2(QTest::qWaitFor([&] { return field.text() == rewritten; }, 30000),
             qPrintable(field.text() + QLatin1Char('\n') + session.talvoriOutput()));
    verifyLastUpload(3);
    const auto rewrites = session.requests("POST", "/api/llm/rewrite");
    QCOMPARE(rewrites.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(rewrites.first().value("body").toString().toUtf8()).object();
    QCOMPARE(body.value("selectedText").toString(), QString::fromUtf8(selection));
    QCOMPARE(body.value("instruction").toString(), recognised);
}

namespace {
// The id of the visible window of that exact title; 0 when there is none.
quint64 windowTitled(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')});
    if (!search.waitForFinished(5000))
        return 0;
    return search.readAllStandardOutput().split('\n').value(0).trimmed().toULongLong();
}
} // namespace

void TestE2EDictation::programsOwnWindowOpenedWhileSpeaking()
{
    QVERIFY(session.focusField());
    QVERIFY(session.clearField());
    TalvoriSession::waitPastTapSuppression();
    const QStringList before = session.recordings();
    QVERIFY(TalvoriSession::tapControl());
    QVERIFY2(session.waitForNewRecording(before), qPrintable(session.talvoriOutput()));
    // The user brings the program's main window to the front, and it keeps the focus to the stop.
    const quint64 mainWindow = windowTitled(QStringLiteral("声笺"));
    QVERIFY(mainWindow != 0);
    QVERIFY(TalvoriSession::activate(mainWindow));
    QVERIFY(session.speak(QStringLiteral("Where does this text go?")));
    QVERIFY(TalvoriSession::tapControl());

    // The text reaches the field the user was in, not the program's window.
    QVERIFY2(QTest::qWaitFor([&] { return session.fieldText() == recognised; }, 30000),
             qPrintable(session.fieldText() + QLatin1Char('\n') + session.talvoriOutput()));
    verifyLastUpload(4);
}

void TestE2EDictation::previewWaitsForApply()
{
    // The preview preference, as the dashboard would set it, before the program starts.
    QVERIFY(session.stopTalvori());
    QVERIFY(session.writeDefaults(QJsonObject{{"preview_before_insert", true}}));
    QVERIFY(session.startTalvori());
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
    QVERIFY(
        QTest::qWaitFor([&] { return session.requests("GET", "/api/me/preferences").size() >= 2; }, 20000));
    QVERIFY(session.focusField());
    QVERIFY(session.clearField());

    const QStringList before = session.recordings();
    QVERIFY(TalvoriSession::tapControl());
    QVERIFY2(session.waitForNewRecording(before), qPrintable(session.talvoriOutput()));
    QVERIFY(session.speak(QStringLiteral("Preview this before it goes in.")));
    QVERIFY(TalvoriSession::tapControl());

    // The result waits in the panel: nothing reaches the field until Apply.
    QVERIFY2(
        QTest::qWaitFor(
            [] { return Accessible::find(QStringLiteral("talvori"), QStringLiteral("Apply")).has_value(); },
            30000),
        qPrintable(session.talvoriOutput()));
    QCOMPARE(session.fieldText(), QString());
    QVERIFY(session.clickButton(QStringLiteral("Apply")));
    QVERIFY2(QTest::qWaitFor([&] { return session.fieldText() == recognised; }, 15000),
             qPrintable(session.fieldText() + QLatin1Char('\n') + session.talvoriOutput()));
    TalvoriSession::screenshot(QStringLiteral("after-apply"));
    verifyLastUpload(5);
}

void TestE2EDictation::clipOfAKilledRunIsRemovedAtTheNextStart()
{
    TalvoriSession::waitPastTapSuppression();
    QVERIFY(TalvoriSession::tapControl());
    const qint64 pid = session.talvoriPid();
    QString folder;
    QVERIFY(QTest::qWaitFor(
        [&] {
            folder = TalvoriSession::recordingsFolder(pid);
            return !folder.isEmpty() && !QDir(folder).entryList({QStringLiteral("*.m4a")}).isEmpty();
        },
        10000));
    QVERIFY(session.killTalvori()); // in the middle of the recording
    QVERIFY(QDir(folder).exists());

    QVERIFY(session.startTalvori());
    QVERIFY(QTest::qWaitFor([&] { return !QDir(folder).exists(); }, 20000));
    QVERIFY(TalvoriSession::waitForWindow(QStringLiteral("声笺")));
}

void TestE2EDictation::cleanupTestCase()
{
    QVERIFY(session.stopTalvori());
}

QTEST_MAIN(TestE2EDictation)
#include "tst_e2e_dictation.moc"
