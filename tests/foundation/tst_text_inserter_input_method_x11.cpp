#include "DesktopHelpers.h"
#include "TaskOutcome.h"
#include "foundation/TextInserter.h"
#include "platform/Clock.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SyntheticKeys.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The input method's state as `fcitx5-remote` tells it: 0 while no window has its focus, 1 when
// inactive (typing English), 2 when active (pinyin).
int inputMethodState()
{
    QProcess remote;
    remote.start(QStringLiteral("fcitx5-remote"), {});
    if (!remote.waitForFinished(5'000))
        return -1;
    return remote.readAllStandardOutput().trimmed().toInt();
}

bool isInputMethodRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5"));
}

// Turns accessibility on for the desktop, as a screen reader does: GTK and the browsers expose
// their widgets only then.
bool enableAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                      QVariant::fromValue(QDBusVariant(true))});
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A program started behind the input method, as a user's session starts it; stopped at the end.
class ImProgram {
public:
    ~ImProgram()
    {
        process.terminate();
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool start(const QString& program, const QStringList& arguments, const QString& title)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("fcitx"));
        environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));
        environment.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=fcitx"));
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        // Until the input method knows the focused window, its state cannot be set.
        return process.waitForStarted() && activate(title, 30'000) &&
               QTest::qWaitFor([] { return inputMethodState() > 0; }, 10'000);
    }
    QProcess process;
};

} // namespace

// Dictations pasted by the program's own synthesizer into programs that type through fcitx5, in
// its English mode (inactive) and its pinyin mode (active). In English mode fcitx5 takes every
// key and sends it back, and the GTK 3 module rebuilds the key from an old copy whose time
// predates our hold of the clipboard, which then refuses the paste: the text must still arrive.
class TestTextInserterInputMethodX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dictationsLandInAGtk3Editor_data();
    void dictationsLandInAGtk3Editor();
    void dictationsLandInATerminal_data();
    void dictationsLandInATerminal();

private:
    // One dictation as the flow makes it: the clipboard read while the service works, then the
    // insertion.
    bool dictate(const QString& text);

    QProcess m_inputMethod;
    SystemClock m_clock;
    X11SyntheticKeys m_synthetic{m_clock};
    X11KeySynthesizer m_keys{&m_synthetic};
    QtClipboard m_clipboard;
    X11AccessibilityTrust m_trust;
    AtspiFocusedTextReader m_focusedText;
    TextInserter m_inserter{m_clipboard, m_keys, m_trust, m_focusedText, m_clock};
};

bool TestTextInserterInputMethodX11::dictate(const QString& text)
{
    m_inserter.prepareInsertion();
    runUntil([] { return false; }, 300); // the service's time: the event loop runs meanwhile
    const auto insertion = start(m_inserter.insert(text));
    if (!runUntil([&] { return insertion->done; }))
        return false;
    if (insertion->error) {
        qWarning("The insertion failed: %s", qPrintable(errorText(insertion)));
        return false;
    }
    return true;
}

void TestTextInserterInputMethodX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    QVERIFY(m_keys.isAvailable());
    QVERIFY(enableAccessibility());
    QVERIFY(m_focusedText.isAvailable());

    // English first, then pinyin; the session's own folder holds the profile.
    const QString configDir = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/fcitx5");
    QVERIFY(QDir().mkpath(configDir));
    QFile profile(configDir + QStringLiteral("/profile"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                  "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                  "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                  "[GroupOrder]\n0=Default\n");
    profile.close();
    QVERIFY(!isInputMethodRunning());
    m_inputMethod.setStandardOutputFile(QProcess::nullDevice());
    m_inputMethod.setStandardErrorFile(QProcess::nullDevice());
    m_inputMethod.start(QStringLiteral("fcitx5"), {});
    QVERIFY(m_inputMethod.waitForStarted());
    QVERIFY(QTest::qWaitFor(isInputMethodRunning, 30'000));
}

void TestTextInserterInputMethodX11::cleanupTestCase()
{
    m_inputMethod.terminate();
    if (!m_inputMethod.waitForFinished(10'000)) {
        m_inputMethod.kill();
        m_inputMethod.waitForFinished();
    }
}

void TestTextInserterInputMethodX11::dictationsLandInAGtk3Editor_data()
{
    QTest::addColumn<QString>("mode"); // fcitx5-remote's switch: -c inactive, -o active
    QTest::addColumn<int>("state");
    QTest::newRow("English mode") << QStringLiteral("-c") << 1;
    QTest::newRow("pinyin mode") << QStringLiteral("-o") << 2;
}

void TestTextInserterInputMethodX11::dictationsLandInAGtk3Editor()
{
    QFETCH(QString, mode);
    QFETCH(int, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile(path).open(QIODevice::WriteOnly); // an empty document, saved without a question

    ImProgram editor;
    QVERIFY(
        editor.start(QStringLiteral("mousepad"), {path}, QRegularExpression::escape(path) + " - Mousepad"));
    QCOMPARE(QProcess::execute(QStringLiteral("fcitx5-remote"), {mode}), 0);
    QVERIFY(QTest::qWaitFor([&] { return inputMethodState() == state; }, 5'000));
    m_clipboard.setText(QStringLiteral("the user's clipboard"));

    // One after another, as people dictate: each lands once, where the last one ended.
    QString expected;
    for (int i = 1; i <= 6; ++i) {
        const QString sentence = QStringLiteral("Sentence %1 dictated. ").arg(i);
        QVERIFY2(dictate(sentence), qPrintable(sentence));
        expected += sentence;
    }
    QCOMPARE(m_clipboard.text(), QStringLiteral("the user's clipboard"));
    QVERIFY(xdotool({"key", "ctrl+s"}));
    QTRY_COMPARE_WITH_TIMEOUT(fileText(path), expected, 10'000);

    // Rewritten as the AI shortcut does: the selection is read, and its rewrite replaces it.
    QVERIFY(xdotool({"key", "ctrl+a"}));
    const auto copy = start(m_inserter.copySelectedText());
    QVERIFY(runUntil([&] { return copy->done; }));
    QCOMPARE(copy->value.value_or(std::nullopt), std::optional<QString>(expected));
    const QString rewritten = QStringLiteral("One rewritten sentence.");
    QVERIFY(dictate(rewritten));
    QVERIFY(xdotool({"key", "ctrl+s"}));
    QTRY_COMPARE_WITH_TIMEOUT(fileText(path), rewritten, 10'000);

    QCOMPARE(inputMethodState(), state); // the user's mode is left as it was
    QCOMPARE(m_clipboard.text(), QStringLiteral("the user's clipboard"));
}

void TestTextInserterInputMethodX11::dictationsLandInATerminal_data()
{
    dictationsLandInAGtk3Editor_data();
}

void TestTextInserterInputMethodX11::dictationsLandInATerminal()
{
    QFETCH(QString, mode);
    QFETCH(int, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("typed.txt"));

    // xterm talks to the input method over XIM and pastes the primary selection.
    ImProgram terminal;
    QVERIFY(
        terminal.start(QStringLiteral("xterm"),
                       {QStringLiteral("-title"), QStringLiteral("dictation-terminal"), QStringLiteral("-e"),
                        QStringLiteral("bash"), QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(path)},
                       QStringLiteral("dictation-terminal")));
    QCOMPARE(QProcess::execute(QStringLiteral("fcitx5-remote"), {mode}), 0);
    QVERIFY(QTest::qWaitFor([&] { return inputMethodState() == state; }, 5'000));

    QString expected;
    for (int i = 1; i <= 3; ++i) {
        const QString words = QStringLiteral("words %1 ").arg(i);
        QVERIFY2(dictate(words), qPrintable(words));
        expected += words;
    }
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(fileText(path), expected + QLatin1Char('\n'), 10'000);
}

QTEST_MAIN(TestTextInserterInputMethodX11)
#include "tst_text_inserter_input_method_x11.moc"
