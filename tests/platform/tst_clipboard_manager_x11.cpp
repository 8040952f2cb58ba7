#include "TaskOutcome.h"
#include "TextFieldClient.h"
#include "foundation/TextInserter.h"
#include "platform/SystemClock.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SyntheticKeys.h"

#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// One copyq command, with our event loop running meanwhile: copyq reads a clipboard we may own.
std::optional<QString> copyq(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("copyq"), args);
    if (!process.waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Every text in copyq's history, newest first.
QStringList copyqHistory()
{
    const int size = copyq({QStringLiteral("size")}).value_or(QString()).trimmed().toInt();
    QStringList items;
    for (int i = 0; i < size; ++i)
        items << copyq({QStringLiteral("read"), QString::number(i)}).value_or(QStringLiteral("<unread>"));
    return items;
}

} // namespace

// The program's pasted text beside a clipboard manager that honours the transient hint: the
// manager keeps the user's copies and leaves what only passed through on its way to a window.
class TestClipboardManagerX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void managerKeepsCopiesAndLeavesPastedText_data();
    void managerKeepsCopiesAndLeavesPastedText();

private:
    SystemClock clock;
    X11SyntheticKeys synthetic{clock};
    QProcess manager;
};

void TestClipboardManagerX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    // In the foreground, copyq is the server itself; its history lives in the session's HOME.
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager.start(QStringLiteral("copyq"), QStringList());
    QVERIFY2(manager.waitForStarted(5000), "copyq (scripts/install-deps) is installed");
    QVERIFY(QTest::qWaitFor([] { return copyq({QStringLiteral("size")}).has_value(); }, 20000));
    // Debian 12's copyq (6.4) honours the hint through an automatic command, the one its users
    // add; later versions do it by themselves. The command's input format is what makes copyq
    // read the hint at all.
    const QString honourHint = QStringLiteral(
        "setCommands([{name: 'Leave out secrets', automatic: true, input: 'x-kde-passwordManagerHint', "
        "cmd: \"copyq: if (str(data('x-kde-passwordManagerHint')) == 'secret') ignore()\"}]); "
        "str(commands().length)");
    QCOMPARE(copyq({QStringLiteral("eval"), honourHint}).value_or(QString()).trimmed(), QStringLiteral("1"));
    // New commands restart copyq's clipboard monitor (the old one is told to stop before the call
    // returns), and the new monitor takes the clipboard it finds as it starts for old: a copy made
    // meanwhile never reaches the history. Copies count once one of them shows there.
    QtClipboard clipboard;
    int probes = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QString probe = QStringLiteral("a copy while copyq's monitor starts %1").arg(++probes);
            clipboard.setText(probe);
            return QTest::qWaitFor(
                [&] {
                    return copyq({QStringLiteral("read"), QStringLiteral("0")}) == probe;
                },
                2000);
        },
        30000));
}

void TestClipboardManagerX11::cleanupTestCase()
{
    copyq({QStringLiteral("exit")});
    if (!manager.waitForFinished(5000)) {
        manager.kill();
        manager.waitForFinished(3000);
    }
}

enum class Put { userCopy, insertion };
Q_DECLARE_METATYPE(Put)

void TestClipboardManagerX11::managerKeepsCopiesAndLeavesPastedText_data()
{
    QTest::addColumn<Put>("put");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    // A copy of the user's held only as long as an insertion holds its text: the manager had the
    // time to take the inserted text too.
    QTest::newRow("the user's brief copy") << Put::userCopy << QStringLiteral("copied for a moment") << true;
    QTest::newRow("a dictated insertion") << Put::insertion << QStringLiteral("dictated 你好 words") << false;
}

void TestClipboardManagerX11::managerKeepsCopiesAndLeavesPastedText()
{
    QFETCH(Put, put);
    QFETCH(QString, text);
    QFETCH(bool, kept);

    TextFieldClient field;
    QVERIFY(field.start());
    X11ActiveWindow active;
    QVERIFY(QTest::qWaitFor([&] { return active.current() == field.window; }, 5000));

    QtClipboard clipboard;
    const QString before = QStringLiteral("the user's copy before ") + QTest::currentDataTag();
    clipboard.setText(before);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return copyq({QStringLiteral("read"), QStringLiteral("0")}) == before;
        },
        10000));

    switch (put) {
    case Put::userCopy: {
        const Clipboard::Snapshot snapshot = clipboard.snapshot();
        clipboard.setText(text);
        // As long as an insertion holds its text on the clipboard.
        QTest::qWait(int((TextInserter::pasteDelay + TextInserter::restoreDelay).count()));
        clipboard.restore(snapshot);
        break;
    }
    case Put::insertion: {
        X11AccessibilityTrust trust;
        X11KeySynthesizer keys(&synthetic);
        AtspiFocusedTextReader focusedText;
        TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);
        const auto insert = start(inserter.insert(text));
        QVERIFY(QTest::qWaitFor([&] { return insert->done; }, 5000));
        QVERIFY(!insert->error);
        QCOMPARE(field.text(), text);
        break;
    }
    }
    QCOMPARE(clipboard.text(), before);

    // Changes reach the manager in order: once this later copy is in its history, so is anything
    // it was going to keep before it.
    const QString after = QStringLiteral("the user's copy after ") + QTest::currentDataTag();
    clipboard.setText(after);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return copyq({QStringLiteral("read"), QStringLiteral("0")}) == after;
        },
        10000));
    const QStringList history = copyqHistory();
    QVERIFY2(history.contains(before), qPrintable(history.join(QLatin1String(" | "))));
    QVERIFY2(history.contains(text) == kept, qPrintable(history.join(QLatin1String(" | "))));
}

QTEST_MAIN(TestClipboardManagerX11)
#include "tst_clipboard_manager_x11.moc"
