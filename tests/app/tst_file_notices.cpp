/*
 * Checks how FileNotices turns file troubles into one notice on the shared AppState and shows the
 * panel for it. Each row builds a fresh FlowHarness and wires a FileNotices to its members. It
 * then fires the harness signals for a failed save or a set-aside file, or writes the state's
 * notice directly, in the row's order. The first test expects a new line to be appended only while
 * the state still holds exactly what the notices last wrote, and a fresh notice otherwise. The
 * second expects a set-aside path strictly under the home folder to be told with a leading "~".
 */
#include "FlowHarness.h"
#include "app/FileNotices.h"
#include "panel/FloatingPanel.h"

#include <QDir>

// The notices of the user's files that could not be read (and were set aside) or saved: one joins
// the notice still shown only when that is what the notices last told, and a copy set aside is told
// where the user knows it.
class TestFileNotices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aNoticeJoinsOnlyItsOwnStillShown_data();
    void aNoticeJoinsOnlyItsOwnStillShown();
    void aCopyIsToldUnderTheHomeFolder_data();
    void aCopyIsToldUnderTheHomeFolder();
};

namespace {

// What happens, in order: a file's trouble, or the state's notice changed by someone else.
enum class Step {
    preferencesNotSaved,
    wordsSetAside,
    conversationsSetAside,
    historySetAside,
    // Stands for a notice written straight into the state, not through FileNotices, so the state
    // no longer holds what the notices last told.
    otherNotice,
    cleared
};

// The same path goes into every set-aside signal and into told(), so an expected line matches the
// notice character for character.
const QString kAside = QStringLiteral("/var/tmp/talvori-aside.unreadable");

// Gives the exact line a step should leave in the notice. Steps that write no line of their own
// give an empty string, and no row lists them among the lines shown.
QString told(Step step)
{
    switch (step) {
    case Step::preferencesNotSaved:
        return QStringLiteral("Your preferences could not be saved; the file keeps those saved last. Saving "
                              "is tried again with your next change and when you quit.");
    case Step::wordsSetAside:
        return QStringLiteral("Your learned words file could not be read and was set aside as: ") + kAside;
    case Step::conversationsSetAside:
        return QStringLiteral("Your conversations file could not be read and was set aside as: ") + kAside;
    case Step::historySetAside:
        return QStringLiteral("Your recent transcriptions could not all be read and were set aside as: ") +
               kAside;
    case Step::otherNotice:
    case Step::cleared:
        break;
    }
    return {};
}

// Each designator must keep the member order of FileNotices::Collaborators, as designated
// initializers require.
FileNotices::Collaborators collaboratorsOf(FlowHarness& h)
{
    return {.state = h.state,
            .settings = h.settings,
            .panel = h.panel,
            .defaults = h.defaults,
            .memorySync = h.memorySync,
            .chatStore = h.chatStore,
            .history = h.history};
}

} // namespace

// Lets QTest hold a list of steps in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(QList<Step>)

void TestFileNotices::aNoticeJoinsOnlyItsOwnStillShown_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<Step>>("shown"); // the notice's lines at the end

    QTest::newRow("one") << QList{Step::conversationsSetAside} << QList{Step::conversationsSetAside};
    QTest::newRow("a second joins the first, none hides another")
        << QList{Step::preferencesNotSaved, Step::conversationsSetAside}
        << QList{Step::preferencesNotSaved, Step::conversationsSetAside};
    QTest::newRow("a third joins both")
        << QList{Step::preferencesNotSaved, Step::conversationsSetAside, Step::wordsSetAside}
        << QList{Step::preferencesNotSaved, Step::conversationsSetAside, Step::wordsSetAside};
    QTest::newRow("the history's, told on the next turn, joins too")
        << QList{Step::wordsSetAside, Step::historySetAside}
        << QList{Step::wordsSetAside, Step::historySetAside};
    // What the user saw is gone: it is not brought back with the next.
    QTest::newRow("after the notice was cleared, the next stands alone")
        << QList{Step::preferencesNotSaved, Step::cleared, Step::wordsSetAside} << QList{Step::wordsSetAside};
    // The state holds another text, so the words line does not join it, and the overwritten
    // preferences line is not brought back either.
    QTest::newRow("another notice in its place is replaced, not joined")
        << QList{Step::preferencesNotSaved, Step::otherNotice, Step::wordsSetAside}
        << QList{Step::wordsSetAside};
    // Worked: the clear leaves no notice, so the conversations line stands alone. The words line
    // then finds that line still there and joins it, giving two lines.
    QTest::newRow("told again after a clear, joined from there on")
        << QList{Step::preferencesNotSaved, Step::cleared, Step::conversationsSetAside, Step::wordsSetAside}
        << QList{Step::conversationsSetAside, Step::wordsSetAside};
}

void TestFileNotices::aNoticeJoinsOnlyItsOwnStillShown()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<Step>, shown);
    FlowHarness h;
    // Kept alive for the whole test so its connections receive every signal emitted below.
    FileNotices notices(collaboratorsOf(h));
    for (const Step step : steps) {
        switch (step) {
        case Step::preferencesNotSaved:
            Q_EMIT h.defaults.saveFailed();
            break;
        case Step::wordsSetAside:
            Q_EMIT h.memorySync.storeFileSetAside(kAside);
            break;
        case Step::conversationsSetAside:
            Q_EMIT h.chatStore.fileSetAside(kAside);
            break;
        case Step::historySetAside:
            Q_EMIT h.history.storedValueSetAside(kAside);
            break;
        case Step::otherNotice:
            h.state.setLastNotice(QStringLiteral("Copied to the clipboard"));
            break;
        case Step::cleared:
            h.state.setLastNotice(std::nullopt);
            break;
        }
    }
    QStringList expected;
    for (const Step step : shown)
        expected << told(step);
    // Polled rather than compared once, since the history's notice arrives on a later turn of the
    // event loop. Two lines are expected as "first\nsecond".
    QTRY_COMPARE(h.state.lastNotice(), std::optional<QString>(expected.join(u'\n')));
    // A notice also shows the floating panel, which must exist and be visible.
    QVERIFY(h.panel.panel() && h.panel.panel()->isVisible());
}

void TestFileNotices::aCopyIsToldUnderTheHomeFolder_data()
{
    QTest::addColumn<QString>("aside");
    QTest::addColumn<QString>("where"); // as the notice tells it

    // Taken at run time, so the rows hold whatever the home folder is.
    const QString home = QDir::homePath();
    QTest::newRow("under the home folder")
        << home + QStringLiteral("/.local/share/Kova/chats.json.unreadable")
        << QStringLiteral("~/.local/share/Kova/chats.json.unreadable");
    // This path shares the home path as a string prefix but lies in a sibling folder, so it is
    // told in full. A bare prefix match is not enough to shorten it.
    QTest::newRow("beside it, in a folder whose name starts alike")
        << home + QStringLiteral("-old/chats.json.unreadable")
        << home + QStringLiteral("-old/chats.json.unreadable");
    QTest::newRow("elsewhere") << QStringLiteral("/var/tmp/chats.json.unreadable")
                               << QStringLiteral("/var/tmp/chats.json.unreadable");
}

void TestFileNotices::aCopyIsToldUnderTheHomeFolder()
{
    QFETCH(QString, aside);
    QFETCH(QString, where);
    FlowHarness h;
    FileNotices notices(collaboratorsOf(h));
    Q_EMIT h.chatStore.fileSetAside(aside);
    // Compared at once: the conversations notice is written as soon as the signal is emitted.
    QCOMPARE(h.state.lastNotice(),
             std::optional<QString>(
                 QStringLiteral("Your conversations file could not be read and was set aside as: ") + where));
}

QTEST_MAIN(TestFileNotices)
#include "tst_file_notices.moc"
