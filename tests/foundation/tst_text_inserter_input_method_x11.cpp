#include "DesktopAccessibility.h"
#include "DesktopHelpers.h"
#include "TaskOutcome.h"
#include "foundation/TextInserter.h"
#include "platform/SystemClock.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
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
#include <QUrl>
#include <tuple>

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

// How a test reads back what an editor holds.
enum class Readback {
    file,          // saved with Ctrl+S to the document it opened
    accessibility, // read through the accessibility layer
};
Q_DECLARE_METATYPE(Readback)

// Dictations pasted by the program's own synthesizer into programs that type through fcitx5, in
// its English mode (inactive) and its pinyin mode (active). In English mode fcitx5 takes every
// key and sends it back, and the GTK 3 module rebuilds the key from an old copy whose time
// predates our hold of the clipboard, so the paste asks for it with that old time: the text must
// still arrive, once, in GTK 3 (an editor, and a terminal that nothing can be read from) and in
// the other toolkits alike.
class TestTextInserterInputMethodX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dictationsLandInAnEditor_data();
    void dictationsLandInAnEditor();
    void dictationsLandInATerminal_data();
    void dictationsLandInATerminal();

private:
    // One dictation as the flow makes it: the clipboard read while the service works, then the
    // insertion.
    bool dictate(const QString& text);
    // The focused field's text through the accessibility layer; nullopt when it cannot be read.
    std::optional<QString> focusedValue();

    QProcess m_inputMethod;
    SystemClock m_clock;
    X11SyntheticKeys m_synthetic{m_clock};
    X11KeySynthesizer m_keys{&m_synthetic};
    QtClipboard m_clipboard;
    X11AccessibilityTrust m_trust;
    AtspiFocusedTextReader m_focusedText;
    X11ActiveWindow m_active;
    TextInserter m_inserter{m_clipboard, m_keys, m_trust, m_focusedText, m_active, m_clock};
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

std::optional<QString> TestTextInserterInputMethodX11::focusedValue()
{
    std::optional<FocusedText> found;
    QObject context;
    m_focusedText.readFocused(&context, [&](const FocusedText& text) { found = text; });
    if (!runUntil([&] { return found.has_value(); }))
        return std::nullopt;
    return found->value;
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

void TestTextInserterInputMethodX11::dictationsLandInAnEditor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // "{file}": the document, "{dir}": a folder of the test's
    QTest::addColumn<QString>("window");        // the window's title, a pattern ("{file}" as above)
    QTest::addColumn<Readback>("readback");
    QTest::addColumn<QString>("mode"); // fcitx5-remote's switch: -c inactive, -o active
    QTest::addColumn<int>("state");

    const QString page = QUrl::fromLocalFile(qEnvironmentVariable("TALVORI_SOURCE_DIR") +
                                             QStringLiteral("/tests/foundation/dictation_textarea.html"))
                             .toString(QUrl::FullyEncoded);
    const QStringList chromium = chromiumArguments(page);
    const QString gtk4Editor =
        qEnvironmentVariable("TALVORI_SOURCE_DIR") + QStringLiteral("/tests/memory/gtk4_text_view.py");
    for (const auto& [name, mode, state] :
         {std::tuple{"English mode", "-c", 1}, std::tuple{"pinyin mode", "-o", 2}}) {
        QTest::addRow("GTK 3 editor, %s", name)
            << QStringLiteral("mousepad") << QStringList{QStringLiteral("{file}")}
            << QStringLiteral("{file} - Mousepad") << Readback::file << QString::fromLatin1(mode) << state;
        QTest::addRow("GTK 4 text view, %s", name)
            << QStringLiteral("/usr/bin/python3")
            << QStringList{gtk4Editor, QStringLiteral("gtk4-editor"), QString()}
            << QStringLiteral("gtk4-editor") << Readback::accessibility << QString::fromLatin1(mode) << state;
        QTest::addRow("Qt 5 editor, %s", name)
            << QStringLiteral("featherpad") << QStringList{QStringLiteral("{file}")}
            << QStringLiteral("{file}") << Readback::accessibility << QString::fromLatin1(mode) << state;
        QTest::addRow("web page textarea, %s", name)
            << QStringLiteral("chromium") << chromium << QStringLiteral("dictation-page - Chromium")
            << Readback::accessibility << QString::fromLatin1(mode) << state;
    }
}

void TestTextInserterInputMethodX11::dictationsLandInAnEditor()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, window);
    QFETCH(Readback, readback);
    QFETCH(QString, mode);
    QFETCH(int, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(QFile(path).open(QIODevice::WriteOnly)); // an empty document, saved without a question
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{file}"), path).replace(QStringLiteral("{dir}"), dir.path());
    window.replace(QStringLiteral("{file}"), QRegularExpression::escape(path));
    const auto holds = [&](const QString& expected) {
        if (readback == Readback::accessibility)
            return QTest::qWaitFor([&] { return focusedValue() == expected; }, 10'000);
        return xdotool({"key", "ctrl+s"}) &&
               QTest::qWaitFor([&] { return fileText(path) == expected; }, 10'000);
    };

    ImProgram editor;
    QVERIFY(editor.start(program, arguments, window));
    QCOMPARE(QProcess::execute(QStringLiteral("fcitx5-remote"), {mode}), 0);
    QVERIFY(QTest::qWaitFor([&] { return inputMethodState() == state; }, 5'000));
    m_clipboard.setText(QStringLiteral("the user's clipboard"));

    // One after another, as people dictate: each lands once, where the last one ended.
    QString expected;
    for (int i = 1; i <= 4; ++i) {
        const QString sentence = QStringLiteral("Sentence %1 dictated. ").arg(i);
        QVERIFY2(dictate(sentence), qPrintable(sentence));
        expected += sentence;
    }
    QCOMPARE(m_clipboard.text(), QStringLiteral("the user's clipboard"));
    QVERIFY2(holds(expected), qPrintable(expected));

    // Rewritten as the AI shortcut does: the selection is read, and its rewrite replaces it.
    QVERIFY(xdotool({"key", "ctrl+a"}));
    const auto copy = start(m_inserter.copySelectedText());
    QVERIFY(runUntil([&] { return copy->done; }));
    QCOMPARE(copy->value.value_or(std::nullopt), std::optional<QString>(expected));
    const QString rewritten = QStringLiteral("One rewritten sentence.");
    QVERIFY(dictate(rewritten));
    QVERIFY2(holds(rewritten), qPrintable(rewritten));

    QCOMPARE(inputMethodState(), state); // the user's mode is left as it was
    QCOMPARE(m_clipboard.text(), QStringLiteral("the user's clipboard"));
}

void TestTextInserterInputMethodX11::dictationsLandInATerminal_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // the command's words follow
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("state");

    for (const auto& [name, mode, state] :
         {std::tuple{"English mode", "-c", 1}, std::tuple{"pinyin mode", "-o", 2}}) {
        // xterm talks to the input method over XIM and pastes the primary selection.
        QTest::addRow("xterm, %s", name)
            << QStringLiteral("xterm")
            << QStringList{QStringLiteral("-title"), QStringLiteral("dictation-terminal"),
                           QStringLiteral("-e")}
            << QString::fromLatin1(mode) << state;
        // A VTE terminal through fcitx5's GTK 3 module, pasting the clipboard with Control-Shift-V;
        // nothing of it can be read or written through the accessibility layer.
        QTest::addRow("VTE terminal, %s", name)
            << QStringLiteral("xfce4-terminal")
            << QStringList{QStringLiteral("--disable-server"), QStringLiteral("--title"),
                           QStringLiteral("dictation-terminal"), QStringLiteral("-x")}
            << QString::fromLatin1(mode) << state;
    }
}

void TestTextInserterInputMethodX11::dictationsLandInATerminal()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, mode);
    QFETCH(int, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("typed.txt"));

    ImProgram terminal;
    QVERIFY(terminal.start(program,
                           arguments + QStringList{QStringLiteral("bash"), QStringLiteral("-c"),
                                                   QStringLiteral("cat > '%1'").arg(path)},
                           QStringLiteral("dictation-terminal")));
    QCOMPARE(QProcess::execute(QStringLiteral("fcitx5-remote"), {mode}), 0);
    QVERIFY(QTest::qWaitFor([&] { return inputMethodState() == state; }, 5'000));
    m_clipboard.setText(QStringLiteral("the user's clipboard"));

    QString expected;
    for (int i = 1; i <= 3; ++i) {
        const QString words = QStringLiteral("words %1 ").arg(i);
        QVERIFY2(dictate(words), qPrintable(words));
        expected += words;
    }
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(fileText(path), expected + QLatin1Char('\n'), 10'000);
    QCOMPARE(m_clipboard.text(), QStringLiteral("the user's clipboard"));
}

QTEST_MAIN(TestTextInserterInputMethodX11)
#include "tst_text_inserter_input_method_x11.moc"
