/*
 * Tests the notice that reports shortcuts which another program holds. A Harness connects real
 * Settings, HotkeyManager and TakenShortcutsNotice to a fake registry that refuses chosen chords,
 * a fake key monitor, a manual clock and an alert recorder. It then applies the windows default
 * shortcuts and calls check. Data rows give the refused chords, whether setup is complete and any
 * later steps, and the test compares the shortcut lines of every recorded alert. A second test
 * checks which alert answer emits the request to open the shortcut settings.
 */
#include "FakeHotKeyRegistry.h"
#include "FakeKeyEventMonitor.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "app/TakenShortcutsNotice.h"
#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using S = ShortcutConfig;

namespace {
constexpr quint32 ctrl = S::controlMask, alt = S::optionMask;
// Key codes as the fake monitor and registry take them; control is the key itself, pressed and
// released by pressControlSemicolon.
constexpr quint32 control = 59, space = 49, semicolon = 41;

// Two passes, so that events posted while the first pass runs are handled too.
void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

struct Harness {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    Settings settings{defaults};
    ManualClock clock;
    FakeKeyEventMonitor monitor;
    FakeHotKeyRegistry registry;
    HotkeyManager manager{settings, monitor, registry, clock};
    RecordingAlertPresenter alerts;
    TakenShortcutsNotice notice{settings, manager, alerts};

    // The windows defaults (Control + Space rewrites, Control + ; chats), with these chords held
    // by another program.
    void start(QList<S> held, bool setUp = true)
    {
        // The fake registry fails to register any chord in this set, keyed by key code and
        // modifiers.
        for (const S& shortcut : held)
            registry.refused.insert({shortcut.keyCode, shortcut.modifiers});
        settings.setHasCompletedSetup(setUp);
        settings.applyShortcuts(Settings::KeyboardType::windows,
                                Settings::defaultShortcuts(Settings::KeyboardType::windows));
        flush();
        // Called only after the shortcuts are applied and flushed, so the refusals are already
        // known when the notice looks.
        notice.check(); // as after the first window
        flush();
    }
    // Control + ; pressed as the key source sees it.
    void pressControlSemicolon()
    {
        monitor.press(control);
        monitor.press(semicolon);
        monitor.release(control);
        flush();
    }
    // The lines of each alert that named shortcuts.
    QList<QStringList> told() const
    {
        QList<QStringList> result;
        for (const AlertRequest& alert : alerts.alerts)
            result << alert.text.split(QStringLiteral("\n\n")).value(1).split(QLatin1Char('\n'));
        return result;
    }
};

using Steps = std::function<void(Harness&)>;
} // namespace

// Lets the std::function be a QTest data column.
Q_DECLARE_METATYPE(Steps)

class TestTakenShortcutsNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachTakenShortcutIsToldOncePerRun_data();
    void eachTakenShortcutIsToldOncePerRun();
    void theAnswerCanOpenTheShortcutSettings_data();
    void theAnswerCanOpenTheShortcutSettings();
};

void TestTakenShortcutsNotice::eachTakenShortcutIsToldOncePerRun_data()
{
    QTest::addColumn<QList<S>>("held");
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<Steps>("steps"); // after the start
    QTest::addColumn<QList<QStringList>>("told");
    const S ctrlSpace{space, ctrl, false, false}, ctrlSemicolon{semicolon, ctrl, false, false};
    const S ctrlAltSemicolon{semicolon, ctrl | alt, false, false};
    const Steps nothing = [](Harness&) {};
    const QStringList chat{"AI Chat: Ctrl + ;"};

    QTest::newRow("one held at the start")
        << QList<S>{ctrlSemicolon} << true << nothing << QList<QStringList>{chat};
    QTest::newRow("two held, told together")
        << QList<S>{ctrlSpace, ctrlSemicolon} << true << nothing
        << QList<QStringList>{{"AI Rewrite: Ctrl + Space", "AI Chat: Ctrl + ;"}};
    QTest::newRow("none held") << QList<S>{} << true << nothing << QList<QStringList>{};
    // The setup wizard's shortcut test tells it.
    QTest::newRow("setup not complete")
        << QList<S>{ctrlSemicolon} << false << nothing << QList<QStringList>{};
    // A second check while the same chord is still refused adds no alert: the expected list keeps
    // one entry.
    QTest::newRow("checked again") << QList<S>{ctrlSemicolon} << true
                                   << Steps([](Harness& h) { h.notice.check(); }) << QList<QStringList>{chat};
    // A chord refused after the start gets an alert of its own, which does not repeat Ctrl + ;
    // from the first.
    QTest::newRow("another one refused later") << QList<S>{ctrlSemicolon} << true << Steps([=](Harness& h) {
        h.registry.refused.insert({semicolon, ctrl | alt});
        h.settings.setAiRewriteShortcut(ctrlAltSemicolon);
        flush();
    }) << QList<QStringList>{chat, {"AI Rewrite: Ctrl + Alt + ;"}};
    // The chord works for a while, then is refused again after monitors are set up anew, and it is
    // still told only once.
    QTest::newRow("taken back, then held again") << QList<S>{ctrlSemicolon} << true << Steps([](Harness& h) {
        h.registry.refused.clear();
        h.pressControlSemicolon();
        // With refusals cleared and the chord pressed, the manager no longer counts Ctrl + ; as
        // taken.
        QVERIFY(!h.manager.isTaken({semicolon, ctrl, false, false}));
        h.registry.refused.insert({semicolon, ctrl});
        h.manager.setupMonitors();
        flush();
        QVERIFY(h.manager.isTaken({semicolon, ctrl, false, false}));
    }) << QList<QStringList>{chat};
}

void TestTakenShortcutsNotice::eachTakenShortcutIsToldOncePerRun()
{
    QFETCH(QList<S>, held);
    QFETCH(bool, setUp);
    QFETCH(Steps, steps);
    QFETCH(QList<QStringList>, told);
    Harness h;
    h.start(held, setUp);
    steps(h);
    flush();
    // An empty expected list means no alert was shown at all.
    QCOMPARE(h.told(), told);
    for (const AlertRequest& alert : std::as_const(h.alerts.alerts)) {
        QCOMPARE(alert.title, loc(QStringLiteral("A shortcut does nothing")));
        QCOMPARE(alert.style, AlertRequest::Style::Warning);
    }
}

void TestTakenShortcutsNotice::theAnswerCanOpenTheShortcutSettings_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opensSettings");
    // The answer is the index of the button the recorder reports as chosen: 1 is the second
    // button, and -1 stands for a dismissed alert.
    QTest::newRow("OK") << 0 << false;
    QTest::newRow("Choose Other Shortcuts") << 1 << true;
    QTest::newRow("dismissed") << -1 << false;
}

void TestTakenShortcutsNotice::theAnswerCanOpenTheShortcutSettings()
{
    QFETCH(int, answer);
    QFETCH(bool, opensSettings);
    Harness h;
    h.alerts.answer = answer;
    QSignalSpy asked(&h.notice, &TakenShortcutsNotice::shortcutSettingsRequested);
    h.start({{semicolon, ctrl, false, false}});
    QCOMPARE(h.alerts.alerts.size(), 1);
    QCOMPARE(h.alerts.alerts.first().buttons,
             (QStringList{loc(QStringLiteral("OK")), loc(QStringLiteral("Choose Other Shortcuts"))}));
    // QTRY_COMPARE keeps processing events, so a signal sent from a later event is still counted.
    QTRY_COMPARE(asked.count(), opensSettings ? 1 : 0);
}

QTEST_MAIN(TestTakenShortcutsNotice)
#include "tst_taken_shortcuts_notice.moc"
