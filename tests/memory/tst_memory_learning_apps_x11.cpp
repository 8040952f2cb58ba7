#include "AnswerCounter.h"
#include "DesktopAccessibility.h"
#include "DesktopHelpers.h"
#include "ManualClock.h"
#include "memory/MemoryEditObserver.h"
#include "memory/MemoryStore.h"
#include "platform/linux/AtspiFocusedTextReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

const QString dictated = QStringLiteral("we use kubectel daily");

// What a look at the focused element found, for a failure's message.
QString describe(const std::optional<FocusedText>& found)
{
    if (!found)
        return QStringLiteral("no answer");
    return QStringLiteral("answered %1, element %2, value %3")
        .arg(found->answered)
        .arg(found->element ? found->element->identity() : QStringLiteral("none"))
        .arg(found->value ? QStringLiteral("\"%1\"").arg(*found->value) : QStringLiteral("none"));
}

} // namespace

// Corrections learned in the editors of other toolkits than ours, read over the AT-SPI bus: a
// GTK 4 text view (whose containers are not marked "showing" and which answers no search for
// the focused object) and a web page's editable section in Chromium (a "section", not a field).
class TestMemoryLearningAppsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void learnsACorrection_data();
    void learnsACorrection();

private:
    std::optional<FocusedText> focusedNow();
    AtspiFocusedTextReader m_atspi;
    AnswerCounter m_reader{m_atspi};
    ManualClock m_clock;
};

std::optional<FocusedText> TestMemoryLearningAppsX11::focusedNow()
{
    std::optional<FocusedText> result;
    QObject context;
    m_atspi.readFocused(&context, [&](const FocusedText& found) { result = found; });
    runUntil([&] { return result.has_value(); });
    return result;
}

void TestMemoryLearningAppsX11::initTestCase()
{
    QVERIFY(m_atspi.isAvailable());
    QVERIFY(enableAccessibility());
}

void TestMemoryLearningAppsX11::learnsACorrection_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // "{dir}": a temporary folder of the test's own
    QTest::addColumn<QString>("window");        // the window's title, a pattern
    QTest::addColumn<QString>("leave");         // the key that moves the focus on to the password field
    // After the correction the user types a space and dictates the next sentence.
    QTest::addColumn<bool>("dictatesOn");
    const QString source = qEnvironmentVariable("TALVORI_SOURCE_DIR") + QStringLiteral("/tests/memory/");

    const QStringList gtk{source + QStringLiteral("gtk4_text_view.py"), QStringLiteral("gtk4-editor"),
                          dictated};
    QUrl page = QUrl::fromLocalFile(source + QStringLiteral("web_editor.html"));
    page.setFragment(dictated + QStringLiteral("|web-editor"));
    const QStringList chromium = chromiumArguments(page.toString(QUrl::FullyEncoded));
    for (const bool dictatesOn : {false, true}) {
        const char* flow = dictatesOn ? ", then a space and the next dictation" : "";
        QTest::addRow("GTK 4 text view%s", flow)
            << QStringLiteral("/usr/bin/python3") << gtk << QStringLiteral("gtk4-editor")
            << QStringLiteral("ctrl+Tab") // Tab is typed into the text
            << dictatesOn;
        QTest::addRow("web page editable section%s", flow)
            << QStringLiteral("chromium") << chromium << QStringLiteral("web-editor - Chromium")
            << QStringLiteral("Tab") << dictatesOn;
    }
}

void TestMemoryLearningAppsX11::learnsACorrection()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, window);
    QFETCH(QString, leave);
    QFETCH(bool, dictatesOn);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{dir}"), dir.path());
    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo")); // no GL on Xvfb
    editor.setProcessEnvironment(environment);
    editor.start(program, arguments);
    QVERIFY2(editor.waitForStarted(), qPrintable(program));
    const auto stop = qScopeGuard([&] {
        editor.terminate();
        if (!editor.waitForFinished(10'000)) {
            editor.kill();
            editor.waitForFinished();
        }
    });
    // A browser takes a while to start on a loaded machine; then its page registers with the
    // accessibility bus on its own time.
    QVERIFY(activate(window, 90'000));
    std::optional<FocusedText> found;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     found = focusedNow();
                     return found && found->element && found->value == dictated;
                 },
                 60'000),
             qPrintable(describe(found)));
    QCOMPARE(found->caret, std::optional<qsizetype>(dictated.size()));

    MemoryStore store(dir.filePath(QStringLiteral("memory.json")), 1);
    QList<QStringList> reports;
    QList<MemoryEngine::ObserveEvent> events;
    MemoryEditObserver observer(m_reader, m_clock);
    QObject::connect(&observer, &MemoryEditObserver::editFinished,
                     [&](const QString& ours, const QString& final) {
                         reports.append({ours, final});
                         events.append(store.observe(ours, final));
                     });
    // As if the dictation had just pasted the text at the caret.
    observer.startTracking(dictated);
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(observer.trackedElement());
    QCOMPARE(observer.trackedElement()->identity(), found->element->identity());

    // The user corrects the term: the "e" before "l daily" goes.
    QVERIFY(xdotool({"key", "--delay", "40", "End", "Left", "Left", "Left", "Left", "Left", "Left", "Left",
                     "BackSpace"}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            found = focusedNow();
            return found && found->value == QStringLiteral("we use kubectl daily");
        },
        10'000));
    m_clock.advance(MemoryEditObserver::pollInterval);
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(reports.isEmpty());

    const QString corrected = QStringLiteral("we use kubectl daily");
    QList<QStringList> expectedReports{{dictated, corrected}};
    QList<MemoryEngine::ObserveEvent> expectedEvents{MemoryEngine::ObserveEvent::learned};
    if (dictatesOn) {
        // As people dictate on: a space after the text, then the next dictation, whose start
        // ends the edit of this one; its result is pasted at the caret.
        QVERIFY(xdotool({"key", "--delay", "40", "End", "space"}));
        // A web page's editable section keeps a space at its end as a no-break space.
        const QStringList spaced{corrected + QLatin1Char(' '), corrected + QChar(0xa0)};
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         found = focusedNow();
                         return found && found->value && spaced.contains(*found->value);
                     },
                     10'000),
                 qPrintable(describe(found)));
        observer.finishTrackingWithFreshRead();
        QVERIFY(runUntil([&] { return !reports.isEmpty() && m_reader.settled(); }));
        const QString next = QStringLiteral("Bring the notes.");
        QVERIFY(xdotool({"type", "--delay", "40", next}));
        QVERIFY(QTest::qWaitFor(
            [&] {
                found = focusedNow();
                return found && found->value && found->value->endsWith(next);
            },
            10'000));
        QCOMPARE(found->value->chopped(next.size()).trimmed(), corrected);
        observer.startTracking(next);
        QVERIFY(runUntil([&] { return m_reader.settled(); }));
        QVERIFY(observer.trackedElement());
        expectedReports.append({next, next});
        expectedEvents.append(MemoryEngine::ObserveEvent::noChange);
    }

    // On to the password field, which is never read: the edit is over.
    QVERIFY(xdotool({"key", leave}));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     found = focusedNow();
                     return found && found->answered && !found->element;
                 },
                 10'000),
             qPrintable(describe(found)));
    m_clock.advance(MemoryEditObserver::pollInterval);
    QVERIFY(runUntil([&] { return reports.size() == expectedReports.size() && m_reader.settled(); }));
    QCOMPARE(reports, expectedReports);
    QCOMPARE(events, expectedEvents);
    // Only the corrected term is learned, not the words after it.
    const QList<MemoryRule> rules = store.allRules();
    QCOMPARE(rules.size(), 1);
    QCOMPARE(rules.first().pattern, QStringLiteral("kubectel"));
    QCOMPARE(rules.first().replacement, QStringLiteral("kubectl"));
    QCOMPARE(store.apply(QStringLiteral("kubectel rocks")), QStringLiteral("kubectl rocks"));

    // Text pasted into the password field is not watched.
    observer.startTracking(QStringLiteral("hunter2"));
    QVERIFY(runUntil([&] { return m_reader.settled(); }));
    QVERIFY(!observer.isTracking());
}

QTEST_GUILESS_MAIN(TestMemoryLearningAppsX11)
#include "tst_memory_learning_apps_x11.moc"
