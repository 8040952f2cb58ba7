/*
 * Exercises TextInserter against fakes for the clipboard, key synthesizer, accessibility trust,
 * focused-field reader and active window, with a ManualClock that moves only when a test advances
 * it. An insertion puts its text on the clipboard at once, posts the paste chord 100 ms later and
 * ends at 800 ms, putting back the user's clipboard unless something else changed it. A copy
 * clears the clipboard, posts the copy chord, reads the result and restores the clipboard. Each
 * test builds fresh objects in init and frees them in cleanup. Tests check outcomes through result
 * and copiedText, and check side effects through the fake clipboard's log, the posted chords and
 * the pasted list. Tests that involve a readable field also pump the event loop with settle or
 * advanceSettled so the fake reader's answers get through.
 */
#include "FakeAccessibilityTrust.h"
#include "FakeActiveWindow.h"
#include "FakeClipboard.h"
#include "FakeFocusedTextReader.h"
#include "FakeKeySynthesizer.h"
#include "ManualClock.h"
#include "TaskOutcome.h"
#include "foundation/TextInserter.h"
#include "foundation/TextInsertionError.h"

#include <QTest>

using namespace std::chrono_literals;
using Chord = KeySynthesizer::Chord;

namespace {

// What an insertion ended with, as the tests name it: "ok", "busy", "noAccessibilityPermission",
// "cancelled"; empty while it runs.
QString result(const std::shared_ptr<Outcome<void>>& out)
{
    // A pending outcome gives an empty string, so a QCOMPARE against any result name fails until
    // the task has finished.
    if (!out->done)
        return {};
    if (!out->error)
        return QStringLiteral("ok");
    // Cancellation is checked before the TextInsertionError cast, because a cancelled task carries
    // a different error type.
    if (errorAs<CancellationError>(out))
        return QStringLiteral("cancelled");
    const auto e = errorAs<TextInsertionError>(out);
    // Any other error shows as its own text, so an unexpected failure appears readably in the
    // QCOMPARE message.
    if (!e)
        return errorText(out);
    switch (e->kind()) {
    case TextInsertionError::Kind::busy:
        return QStringLiteral("busy");
    case TextInsertionError::Kind::noAccessibilityPermission:
        return QStringLiteral("noAccessibilityPermission");
    case TextInsertionError::Kind::notInserted:
        return QStringLiteral("notInserted");
    }
    // Reached only for a kind outside the three cases listed; the caller then sees an empty
    // string, the same as for a pending task.
    return {};
}

// Lets the fake field's answers (and the waits on them) through.
void settle()
{
    // Ten passes rather than one, so events posted while an earlier event was handled (an answer
    // that starts another wait) are also delivered; it is a fixed count, not a wait for idleness.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// What a copy gave, once it is done.
std::optional<QString> copiedText(const std::shared_ptr<Outcome<std::optional<QString>>>& out)
{
    // The value is an optional around an optional text: value_or flattens "no value" (not done, or
    // failed) and "done without text" into the same nullopt.
    return out->value.value_or(std::nullopt);
}

// Two items, the first with three formats including binary bytes (the explicit length keeps the
// embedded zero byte), the second with one format. Restore tests compare the whole snapshot
// against this to show every item and format comes back.
const Clipboard::Snapshot richClipboard{
    {{QStringLiteral("text/plain"), QByteArray("old plain")},
     {QStringLiteral("text/html"), QByteArray("<b>old</b>")},
     {QStringLiteral("application/x-kova-test"), QByteArray("\x00\x01\x02", 3)}},
    {{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}}};

} // namespace

// What happens to the focused field, or to what can be known of it, after the chord: played on
// the fake reader while the clock is moved on (by the function given).
using Meanwhile = std::function<void(FakeFocusedTextReader& reader,
                                     const std::function<void(std::chrono::milliseconds)>& advance)>;
// These declarations let the aliases below serve as QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Meanwhile)
using Editing = FakeTextElement::Editing;
Q_DECLARE_METATYPE(Editing)
// A selected range of a field's text: [from, to).
using Selection = std::optional<std::pair<qsizetype, qsizetype>>;
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(Clipboard::Snapshot)
// The windows at the paste, set on the fake window manager.
using Windows = std::function<void(FakeActiveWindow& windows)>;
Q_DECLARE_METATYPE(Windows)
Q_DECLARE_METATYPE(std::optional<quint64>)

class TestTextInserter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init before, and cleanup after, each test function and each data row, so no
    // state carries over between cases.
    void init();
    void cleanup();

    void insertPastesThenRestoresEveryItemAndFormat();
    void insertKeepsTextWhenClipboardWasEmpty();
    void insertLeavesAClipboardSomeoneChangedMeanwhile();
    void insertWithoutTrustTouchesNothing();
    void insertWhoseChordCannotBeMadeStillRestores();
    void cancelledInsertRestoresClipboard_data();
    void cancelledInsertRestoresClipboard();
    void secondInsertWaitsForTheFirst();
    void secondInsertGivesUpAfterTwoSeconds();
    void insertCancelledWhileWaitingLeavesTheFirstAlone();

    void copyReturnsSelectionAndRestores();
    void copyWithoutSelection_data();
    void copyWithoutSelection();
    void copyFallsBackToTheFieldsSelection_data();
    void copyFallsBackToTheFieldsSelection();
    void copyIgnoresCancellationOfItsPause();
    void copyGivesUpWhenBusyOrCancelledWhileWaiting();

    void primarySelectionWindowPastesBothAndRestoresBoth();
    void primarySelectionWindowSelectionIsReadWithoutChord_data();
    void pasteChordIsForTheWindowFocusedAtTheStart_data();
    void pasteChordIsForTheWindowFocusedAtTheStart();
    void primarySelectionWindowSelectionIsReadWithoutChord();

    void pastedTextIsMarkedTransient_data();
    void pastedTextIsMarkedTransient();

    void preparedSnapshotSparesTheReadBeforeThePaste_data();
    void preparedSnapshotSparesTheReadBeforeThePaste();
    void preparedAgainRereadsOnlyAChangedClipboard_data();
    void preparedAgainRereadsOnlyAChangedClipboard();

    void pasteIsWatchedInAReadableField_data();
    void pasteIsWatchedInAReadableField();
    void lostPasteIsLeftAloneWhenNothingCanBeKnown_data();
    void lostPasteIsLeftAloneWhenNothingCanBeKnown();
    void preparedFieldStandsInForALateRead();

    void pasteNeverGoesIntoTheProgramsOwnWindow_data();
    void pasteNeverGoesIntoTheProgramsOwnWindow();

private:
    // Moves the clock by span in small steps, letting the field's answers through at each.
    void advanceSettled(std::chrono::milliseconds span);

    // Raw pointers, created in init and deleted in cleanup.
    ManualClock* clock = nullptr;
    FakeClipboard* clipboard = nullptr;
    FakeKeySynthesizer* keys = nullptr;
    // Built over references to the fakes above, so it must be created after them and deleted
    // before them.
    TextInserter* inserter = nullptr;
    FakeAccessibilityTrust* trust = nullptr;
    FakeFocusedTextReader* focusedText = nullptr; // nothing readable has the focus unless a test says
    FakeActiveWindow* windows = nullptr;          // another program's window is active unless a test says
    // Filled by the onPost hook set in init. A test that replaces onPost stops filling it.
    QStringList pasted;                           // what the focused application read at each paste

    // Describes where a test has put the rich content, so the same test body can check either the
    // clipboard or the primary selection.
    struct HeldContent {
        Clipboard::Mode mode;
        // How the fake clipboard's log names a read of that mode.
        QString logPrefix;
    };
    // The focused window pastes from the primary selection or the clipboard, which holds rich content.
    HeldContent holdRichContent(bool primary);
};

// Makes the fake window paste from the primary selection, or not, and puts richClipboard in the
// matching mode. The prefix matches the fake log's naming, so prefix + "snapshot" counts reads of
// that mode. Callers unpack the result with a structured binding into mode and prefix.
TestTextInserter::HeldContent TestTextInserter::holdRichContent(bool primary)
{
    keys->usesPrimarySelection = primary;
    const HeldContent held{primary ? Clipboard::Mode::selection : Clipboard::Mode::clipboard,
                           primary ? QStringLiteral("selection ") : QString()};
    clipboard->setItems(richClipboard, held.mode);
    return held;
}

void TestTextInserter::init()
{
    clock = new ManualClock;
    clipboard = new FakeClipboard;
    keys = new FakeKeySynthesizer;
    pasted.clear();
    keys->onPost = [this](Chord chord) {
        if (chord == Chord::paste)
            pasted << clipboard->text().value_or(QStringLiteral("<none>"));
    };
    trust = new FakeAccessibilityTrust;
    focusedText = new FakeFocusedTextReader;
    windows = new FakeActiveWindow;
    // The same value as userWindow below, so by default a window of another program is active.
    windows->active = 0x1000001;
    // The inserter takes every collaborator by reference, which is why init must build the
    // collaborators first.
    inserter = new TextInserter(*clipboard, *keys, *trust, *focusedText, *windows, *clock);
}

void TestTextInserter::cleanup()
{
    // The inserter goes first, while the fakes it refers to still exist.
    delete inserter;
    delete windows;
    delete focusedText;
    delete trust;
    delete keys;
    delete clipboard;
    delete clock;
}

void TestTextInserter::insertPastesThenRestoresEveryItemAndFormat()
{
    clipboard->setItems(richClipboard);
    // Putting the text happens when the insertion starts, before any time passes.
    auto outcome = start(inserter->insert(QStringLiteral("你好 world"), CancellationToken()));
    QVERIFY(inserter->isInFlight());
    QCOMPARE(clipboard->text(), QStringLiteral("你好 world"));

    // Just short of the 100 ms pause, so no chord has been posted yet.
    clock->advance(99ms);
    QVERIFY(keys->posted.isEmpty()); // the paste waits 100 ms after the text is put
    clock->advance(1ms);
    QCOMPARE(keys->posted, QList<Chord>{Chord::paste});
    QCOMPARE(pasted, QStringList{QStringLiteral("你好 world")});

    // 100 + 699 = 799 ms in all, one millisecond before the end.
    clock->advance(699ms);
    QVERIFY(!outcome->done);
    QCOMPARE(clipboard->text(), QStringLiteral("你好 world")); // the target may still be reading it
    // At 800 ms the insertion ends and puts the user's full content back.
    clock->advance(1ms);
    QVERIFY(outcome->done);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(clipboard->content, richClipboard);
    QVERIFY(!inserter->isInFlight());
    // The trust check is made once per insertion.
    QCOMPARE(trust->checks, 1);
}

void TestTextInserter::insertKeepsTextWhenClipboardWasEmpty()
{
    // With nothing on the clipboard beforehand, there is nothing to put back, so the dictated text
    // stays.
    auto outcome = start(inserter->insert(QStringLiteral("hello"), CancellationToken()));
    clock->advance(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(clipboard->text(), QStringLiteral("hello"));
}

void TestTextInserter::insertLeavesAClipboardSomeoneChangedMeanwhile()
{
    clipboard->setItems(richClipboard);
    auto outcome = start(inserter->insert(QStringLiteral("hello"), CancellationToken()));
    // The user's copy comes at 300 ms, after the paste and before the 800 ms restore. The inserter
    // sees content that is not its own and leaves it in place.
    clock->advance(300ms);
    clipboard->setItems({FakeClipboard::textItem(QStringLiteral("copied by the user meanwhile"))});
    clock->advance(500ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(clipboard->text(), QStringLiteral("copied by the user meanwhile"));
}

void TestTextInserter::insertWithoutTrustTouchesNothing()
{
    trust->trusted = false;
    clipboard->setItems(richClipboard);
    // Two rounds show that a refused trust is asked for again each time and is not remembered.
    for (int i = 0; i < 2; ++i) {
        auto outcome = start(inserter->insert(QStringLiteral("hello"), CancellationToken()));
        QVERIFY(outcome->done);
        QCOMPARE(result(outcome), QStringLiteral("noAccessibilityPermission"));
        QVERIFY(!inserter->isInFlight());
    }
    QCOMPARE(trust->checks, 2); // asked (and prompted) every time
    QVERIFY(clipboard->log.isEmpty());
    QVERIFY(keys->posted.isEmpty());
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::insertWhoseChordCannotBeMadeStillRestores()
{
    // The fake fails to post any chord. The insertion still reports ok and still restores the
    // clipboard on time.
    keys->failing = true;
    clipboard->setItems(richClipboard);
    auto outcome = start(inserter->insert(QStringLiteral("hello"), CancellationToken()));
    clock->advance(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::cancelledInsertRestoresClipboard_data()
{
    QTest::addColumn<int>("cancelAtMs");
    QTest::addColumn<bool>("pastePosted");
    // The chord is due at 100 ms: 50 ms cancels before it, 400 ms cancels after it but before the
    // 800 ms restore.
    QTest::newRow("before the paste") << 50 << false;
    QTest::newRow("after the paste") << 400 << true;
}

void TestTextInserter::cancelledInsertRestoresClipboard()
{
    QFETCH(int, cancelAtMs);
    QFETCH(bool, pastePosted);
    clipboard->setItems(richClipboard);
    CancellationToken token;
    auto outcome = start(inserter->insert(QStringLiteral("hello"), token));
    clock->advance(std::chrono::milliseconds(cancelAtMs));
    token.cancel();
    QVERIFY(outcome->done); // at once, not at the end of the pause
    QCOMPARE(result(outcome), QStringLiteral("cancelled"));
    QCOMPARE(!keys->posted.isEmpty(), pastePosted);
    QCOMPARE(clipboard->content, richClipboard);
    QVERIFY(!inserter->isInFlight());
    // Two more seconds pass to show that a cancelled insertion posts no late chord and does
    // nothing more.
    clock->advance(2s);
    QCOMPARE(!keys->posted.isEmpty(), pastePosted);
}

void TestTextInserter::secondInsertWaitsForTheFirst()
{
    clipboard->setItems(richClipboard);
    auto first = start(inserter->insert(QStringLiteral("first"), CancellationToken()));
    // The second insertion starts at 150 ms and waits while the first holds the clipboard.
    clock->advance(150ms);
    auto second = start(inserter->insert(QStringLiteral("second"), CancellationToken()));
    // 150 + 649 = 799 ms: the first is still running, so the second has not yet put its text.
    clock->advance(649ms);
    QVERIFY(!first->done);
    QVERIFY(!clipboard->log.contains(QStringLiteral("setText:second")));
    clock->advance(1ms);
    QVERIFY(first->done);
    // The second looks again every 50 ms and starts only after the first has restored.
    const auto restoreAt = clipboard->log.lastIndexOf(QStringLiteral("restore"));
    QVERIFY(restoreAt >= 0);
    QVERIFY(clipboard->log.indexOf(QStringLiteral("setText:second")) > restoreAt);
    // The second's own 800 ms cycle fits inside this span, so it has started no later than the
    // first's end.
    clock->advance(800ms);
    QCOMPARE(result(second), QStringLiteral("ok"));
    QCOMPARE(pasted, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::secondInsertGivesUpAfterTwoSeconds()
{
    // Four insertions at once: each takes 0.8 s, so the last one still finds another running
    // when its 2 s are up (the third, which got its turn at 1.6 s).
    clipboard->setItems(richClipboard);
    auto a = start(inserter->insert(QStringLiteral("a"), CancellationToken()));
    auto b = start(inserter->insert(QStringLiteral("b"), CancellationToken()));
    auto c = start(inserter->insert(QStringLiteral("c"), CancellationToken()));
    auto d = start(inserter->insert(QStringLiteral("d"), CancellationToken()));
    // a runs 0–0.8 s, b 0.8–1.6 s, c 1.6–2.4 s. d has waited from 0, so its 2 s limit falls while
    // c runs.
    clock->advance(1999ms);
    QVERIFY(!d->done);
    clock->advance(1ms);
    QCOMPARE(result(d), QStringLiteral("busy"));
    QVERIFY(!c->done);
    QVERIFY(inserter->isInFlight());
    // 2000 + 400 = 2400 ms, the moment c's 800 ms end, so all three that got a turn have finished.
    clock->advance(400ms);
    QCOMPARE(result(a), QStringLiteral("ok"));
    QCOMPARE(result(b), QStringLiteral("ok"));
    QCOMPARE(result(c), QStringLiteral("ok")); // undisturbed by the one that gave up
    QCOMPARE(pasted, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::insertCancelledWhileWaitingLeavesTheFirstAlone()
{
    CancellationToken token;
    auto first = start(inserter->insert(QStringLiteral("first"), CancellationToken()));
    // This one waits from the start, because the first holds the clipboard for 800 ms.
    auto second = start(inserter->insert(QStringLiteral("second"), token));
    clock->advance(120ms);
    // Cancelling at 120 ms ends only the waiting insertion; the first goes on to paste and
    // restore.
    token.cancel();
    QCOMPARE(result(second), QStringLiteral("cancelled"));
    QVERIFY(inserter->isInFlight()); // still the first one's
    clock->advance(700ms);
    QCOMPARE(result(first), QStringLiteral("ok"));
    QCOMPARE(pasted, QStringList{QStringLiteral("first")});
}

void TestTextInserter::copyReturnsSelectionAndRestores()
{
    clipboard->setItems(richClipboard);
    // This replaces the hook from init, so pasted is not recorded here. The fake application
    // answers the copy chord by putting its selection on the clipboard.
    keys->onPost = [this](Chord chord) {
        QCOMPARE(chord, Chord::copy);
        QVERIFY(clipboard->content.isEmpty()); // cleared before the copy
        clipboard->setItems({FakeClipboard::textItem(QStringLiteral("  selected text  "))});
    };
    auto outcome = start(inserter->copySelectedText(CancellationToken()));
    // The copy reads the clipboard 200 ms after starting; one millisecond earlier it is still
    // waiting.
    clock->advance(199ms);
    QVERIFY(!outcome->done);
    clock->advance(1ms);
    QVERIFY(outcome->done);
    QCOMPARE(copiedText(outcome), QStringLiteral("  selected text  ")); // not trimmed
    QCOMPARE(clipboard->content, richClipboard);
    QVERIFY(!inserter->isInFlight());
}

void TestTextInserter::copyWithoutSelection_data()
{
    // The three rows cover no clipboard change, an empty text, and a chord that was never posted.
    // Each should give no text.
    QTest::addColumn<QString>("copied"); // what the application put on the clipboard; null: nothing
    QTest::addColumn<bool>("chordFails");
    QTest::newRow("nothing selected") << QString() << false;
    QTest::newRow("empty selection") << QStringLiteral("") << false;
    QTest::newRow("chord cannot be made") << QString() << true;
}

void TestTextInserter::copyWithoutSelection()
{
    QFETCH(QString, copied);
    QFETCH(bool, chordFails);
    clipboard->setItems(richClipboard);
    keys->failing = chordFails;
    keys->onPost = [&](Chord) {
        if (!copied.isNull())
            clipboard->setItems({FakeClipboard::textItem(copied)});
    };
    // A readable field with no selection, so falling back to the field also finds nothing.
    focusedText->focused =
        std::make_shared<FakeTextElement>(QStringLiteral("field"), QStringLiteral("no selection"));
    auto outcome = start(inserter->copySelectedText(CancellationToken()));
    clock->advance(200ms);
    settle(); // the field is looked at too
    QVERIFY(outcome->done);
    QCOMPARE(copiedText(outcome), std::nullopt);
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::copyFallsBackToTheFieldsSelection_data()
{
    QTest::addColumn<bool>("readable"); // the field can be read through the accessibility layer
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("readable field") << true << std::optional<QString>(QStringLiteral("selected words"));
    QTest::newRow("unreadable field") << false << std::optional<QString>();
}

void TestTextInserter::copyFallsBackToTheFieldsSelection()
{
    QFETCH(bool, readable);
    QFETCH(std::optional<QString>, expected);
    // The chord reaches a program that does not take the clipboard for it.
    clipboard->setItems(richClipboard);
    // In the unreadable row the reader has no focused element, which is its default.
    if (readable) {
        focusedText->focused = std::make_shared<FakeTextElement>(QStringLiteral("field"),
                                                                 QStringLiteral("some selected words here"));
        // [5, 19) of "some selected words here" is "selected words": index 5 is the 's' of
        // "selected", and index 19 is the space before "here".
        focusedText->focused->selection = std::pair<qsizetype, qsizetype>(5, 19);
    }
    auto outcome = start(inserter->copySelectedText(CancellationToken()));
    clock->advance(200ms);
    settle();
    QVERIFY(outcome->done);
    QCOMPARE(copiedText(outcome), expected);
    QCOMPARE(keys->posted, QList<Chord>{Chord::copy}); // the chord comes first all the same
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::advanceSettled(std::chrono::milliseconds span)
{
    // Ten-millisecond steps with a settle before each one. For 799 ms that makes 79 steps of 10 ms
    // and one of 9, because the last step is cut to the remainder.
    for (auto step = 0ms; step < span; step += 10ms) {
        settle();
        clock->advance(std::min(10ms, span - step));
    }
    // One more settle, so answers that arrive exactly at the end of the span are also handled.
    settle();
}

void TestTextInserter::pasteIsWatchedInAReadableField_data()
{
    QTest::addColumn<QString>("before");     // the field's text
    QTest::addColumn<Selection>("selected"); // in the field, before the paste
    QTest::addColumn<bool>("pasteArrives");  // the program pastes at the chord
    QTest::addColumn<Editing>("editing");    // what the field does with text put in directly
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedResult");
    QTest::addColumn<QString>("expectedValue");
    QTest::addColumn<int>("expectedDirectInsertions");
    QTest::addColumn<Clipboard::Snapshot>("expectedClipboard");

    const Selection noSelection;
    // [6, 11) of "Hello there" is "there", the word the dictated text should replace.
    const Selection there = std::pair<qsizetype, qsizetype>(6, 11);
    // An inserted text leaves the clipboard as it was; one that is not stays there for the user to
    // paste, kept out of clipboard histories.
    const Clipboard::Snapshot restored = richClipboard;
    // The dictated text, marked transient, alone on the clipboard.
    const Clipboard::Snapshot leftToPaste{FakeClipboard::transientItem(QStringLiteral("world"))};

    // When the paste arrives, nothing is inserted directly and the clipboard is restored.
    QTest::newRow("the paste arrives") << "Hello " << noSelection << true << Editing::takesText << "world"
                                       << "ok"
                                       << "Hello world" << 0 << restored;
    // The chord reached the program but no text appeared, so the inserter puts the text in through
    // the reader (one direct insertion) and still restores.
    QTest::newRow("the paste is lost: put in directly")
        << "Hello " << noSelection << false << Editing::takesText << "world"
        << "ok"
        << "Hello world" << 1 << restored;
    QTest::newRow("lost over a selection: it is replaced")
        << "Hello there" << there << false << Editing::takesText << "world"
        << "ok"
        << "Hello world" << 1 << restored;
    QTest::newRow("the same text pasted over its selection")
        << "Hello world" << there << true << Editing::takesText << "world"
        << "ok"
        << "Hello world" << 0 << restored;
    // Even the direct insertion fails, so the result is notInserted and the text stays on the
    // clipboard instead of the old content.
    QTest::newRow("lost in a field that takes nothing")
        << "Hello " << noSelection << false << Editing::refusesText << "world"
        << "notInserted"
        << "Hello " << 1 << leftToPaste;
    // The selection is removed before the text goes in: a changed field is no sign of the text.
    QTest::newRow("lost over a selection, and the field takes nothing")
        << "Hello there" << there << false << Editing::dropsText << "world"
        << "notInserted"
        << "Hello " << 1 << leftToPaste;
    // The field reports that it took the text, yet its value shows only that the selection was
    // removed. The inserter judges by the value and reports notInserted.
    QTest::newRow("lost over a selection, and the field says it took what it dropped")
        << "Hello there" << there << false << Editing::dropsTextSilently << "world"
        << "notInserted"
        << "Hello " << 1 << leftToPaste;
}

void TestTextInserter::pasteIsWatchedInAReadableField()
{
    QFETCH(QString, before);
    QFETCH(Selection, selected);
    QFETCH(bool, pasteArrives);
    QFETCH(Editing, editing);
    QFETCH(QString, text);
    QFETCH(QString, expectedResult);
    QFETCH(QString, expectedValue);
    QFETCH(int, expectedDirectInsertions);
    QFETCH(Clipboard::Snapshot, expectedClipboard);

    auto field = std::make_shared<FakeTextElement>(QStringLiteral("field"), before);
    field->selection = selected;
    field->editing = editing;
    focusedText->focused = field;
    // The fake program pastes the clipboard's text into the field only when the row says the paste
    // arrives. The field is captured by reference and lives until the end of the test.
    keys->onPost = [&](Chord) {
        if (pasteArrives)
            field->paste(clipboard->text().value_or(QString()));
    };
    clipboard->setItems(richClipboard);

    auto outcome = start(inserter->insert(text, CancellationToken()));
    // Watching the field does not shorten the insertion: it still ends at 800 ms.
    advanceSettled(799ms);
    QVERIFY(!outcome->done); // no sooner than an insertion that is not watched
    advanceSettled(1ms);
    QVERIFY(outcome->done);
    QCOMPARE(result(outcome), expectedResult);
    QCOMPARE(field->value, expectedValue);
    QCOMPARE(focusedText->insertions, expectedDirectInsertions);
    QVERIFY(!inserter->isInFlight());
    QCOMPARE(clipboard->content, expectedClipboard);
}

void TestTextInserter::lostPasteIsLeftAloneWhenNothingCanBeKnown_data()
{
    QTest::addColumn<bool>("readHeld"); // the field's answers wait from the start
    QTest::addColumn<Meanwhile>("meanwhile");
    // The field's answers are held from the start and released at 150 ms, after the chord at 100
    // ms. The inserter has no reading from before the paste to compare with.
    QTest::newRow("its read answers after the chord") << true << Meanwhile([](auto& reader, auto& advance) {
        advance(150ms);
        reader.holdAnswers = false;
        reader.answerAll();
    });
    // At 300 ms another element has the focus, so the original field's value no longer tells
    // whether the paste arrived.
    QTest::newRow("the focus moves to another field") << false << Meanwhile([](auto& reader, auto& advance) {
        advance(300ms);
        reader.focused = std::make_shared<FakeTextElement>(QStringLiteral("other"), QStringLiteral("x"));
    });
    // The caret moves to 0, so the field's state no longer matches the reading taken before the
    // paste.
    QTest::newRow("the caret moves") << false << Meanwhile([](auto& reader, auto& advance) {
        advance(300ms);
        reader.focused->caret = 0;
    });
    // The reader stops answering at 150 ms and its pending reads time out at 250 ms.
    QTest::newRow("the program stops answering") << false << Meanwhile([](auto& reader, auto& advance) {
        advance(150ms);
        reader.holdAnswers = true;
        advance(100ms);
        reader.timeOutAll();
        reader.holdAnswers = false;
    });
}

void TestTextInserter::lostPasteIsLeftAloneWhenNothingCanBeKnown()
{
    QFETCH(bool, readHeld);
    QFETCH(Meanwhile, meanwhile);
    // The default onPost only records the clipboard, so the paste never reaches this field. In
    // every row the text is really lost, yet the inserter must not insert it on uncertain
    // evidence.
    auto field = std::make_shared<FakeTextElement>(QStringLiteral("field"), QStringLiteral("Hello "));
    focusedText->focused = field;
    focusedText->holdAnswers = readHeld;
    clipboard->setItems(richClipboard);
    auto outcome = start(inserter->insert(QStringLiteral("world"), CancellationToken()));
    // The row moves time through advanceSettled, so the reader's answers go through while the
    // clock moves.
    meanwhile(*focusedText, [this](std::chrono::milliseconds span) { advanceSettled(span); });
    // Another full 800 ms after the row's own span, so the insertion's end has passed whatever the
    // row advanced.
    advanceSettled(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok")); // as before: nothing says it is missing
    QCOMPARE(focusedText->insertions, 0);
    QCOMPARE(field->value, QStringLiteral("Hello "));
    QCOMPARE(clipboard->content, richClipboard);
}

void TestTextInserter::preparedFieldStandsInForALateRead()
{
    auto field = std::make_shared<FakeTextElement>(QStringLiteral("field"), QStringLiteral("Hello "));
    focusedText->focused = field;
    // This reads the focused field ahead of time. settle lets that read's answer come back before
    // the reads are held.
    inserter->prepareInsertion(); // while the service works on the text
    settle();
    focusedText->holdAnswers = true; // the read at the insertion comes too late
    auto outcome = start(inserter->insert(QStringLiteral("world"), CancellationToken()));
    // The chord is posted at 100 ms while the insertion's own field read is still unanswered, so
    // the prepared reading is what the result is compared against.
    advanceSettled(150ms);
    QCOMPARE(keys->posted, QList<Chord>{Chord::paste});
    focusedText->holdAnswers = false;
    focusedText->answerAll();
    advanceSettled(700ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(field->value, QStringLiteral("Hello world")); // the lost paste was made good
    QCOMPARE(focusedText->insertions, 1);
}

void TestTextInserter::copyIgnoresCancellationOfItsPause()
{
    // Any chord makes the fake application put "sel" on the clipboard.
    keys->onPost = [this](Chord) { clipboard->setItems({FakeClipboard::textItem(QStringLiteral("sel"))}); };
    CancellationToken token;
    auto outcome = start(inserter->copySelectedText(token));
    // Cancelling at 50 ms, during the pause before the read, does not abort the copy. The pause
    // ends early, the clipboard is read at once and the selection is returned.
    clock->advance(50ms);
    token.cancel();
    QVERIFY(outcome->done); // goes on at once
    QCOMPARE(copiedText(outcome), QStringLiteral("sel"));
    QVERIFY(!inserter->isInFlight());
}

void TestTextInserter::copyGivesUpWhenBusyOrCancelledWhileWaiting()
{
    // Three insertions keep the inserter busy for 2.4 s.
    auto a = start(inserter->insert(QStringLiteral("a"), CancellationToken()));
    auto b = start(inserter->insert(QStringLiteral("b"), CancellationToken()));
    auto c = start(inserter->insert(QStringLiteral("c"), CancellationToken()));
    CancellationToken token;
    // One copy waits until its time runs out and the other is cancelled while waiting. Neither
    // should post a chord.
    auto busy = start(inserter->copySelectedText(CancellationToken()));
    auto cancelled = start(inserter->copySelectedText(token));
    clock->advance(500ms);
    token.cancel();
    QVERIFY(cancelled->done);
    QCOMPARE(copiedText(cancelled), std::nullopt);
    // 500 + 1500 = 2000 ms: the waiting copy gives up at its 2 s limit with no text.
    clock->advance(1500ms);
    QVERIFY(busy->done);
    QCOMPARE(copiedText(busy), std::nullopt);
    // At 2400 ms the third insertion ends. The final check shows that no copy chord was ever
    // posted.
    clock->advance(400ms);
    QCOMPARE(result(c), QStringLiteral("ok"));
    QVERIFY(!keys->posted.contains(Chord::copy));
}

void TestTextInserter::primarySelectionWindowPastesBothAndRestoresBoth()
{
    keys->usesPrimarySelection = true;
    const Clipboard::Snapshot oldSelection{
        FakeClipboard::textItem(QStringLiteral("selected in the terminal"))};
    clipboard->setItems(richClipboard);
    // The clipboard and the primary selection hold different content, so each restore can be
    // checked on its own.
    clipboard->setItems(oldSelection, Clipboard::Mode::selection);
    QStringList pastedSelection;
    // Records what the primary selection held at the chord, since a primary-selection window
    // pastes from there.
    keys->onPost = [&](Chord chord) {
        if (chord == Chord::paste)
            pastedSelection << clipboard->text(Clipboard::Mode::selection).value_or(QStringLiteral("<none>"));
    };
    auto outcome = start(inserter->insert(QStringLiteral("ls -l"), CancellationToken()));
    clock->advance(100ms);
    QCOMPARE(keys->posted, QList<Chord>{Chord::paste});
    QCOMPARE(pastedSelection, QStringList{QStringLiteral("ls -l")});
    // The text is put on the clipboard as well as the primary selection, and both get their own
    // content back at the end.
    QCOMPARE(clipboard->text(), QStringLiteral("ls -l"));
    clock->advance(700ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(clipboard->content, richClipboard);
    QCOMPARE(clipboard->selection, oldSelection);

    // Selected anew meanwhile: the newer selection stays, the clipboard still comes back.
    outcome = start(inserter->insert(QStringLiteral("pwd"), CancellationToken()));
    clock->advance(300ms);
    // At 300 ms the user selects something new. Only the selection keeps the newer content; the
    // clipboard is still restored.
    clipboard->setItems({FakeClipboard::textItem(QStringLiteral("newer"))}, Clipboard::Mode::selection);
    clock->advance(500ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(clipboard->text(Clipboard::Mode::selection), QStringLiteral("newer"));
    QCOMPARE(clipboard->content, richClipboard);
    // The fake refused none of the posted chords.
    QVERIFY(keys->refused.isEmpty());
}

// The chord is decided when the text is put: a focus change during the pause cannot make it a
// chord that pastes what was not put (Shift-Insert for a selection left alone, or the reverse).
void TestTextInserter::pasteChordIsForTheWindowFocusedAtTheStart_data()
{
    QTest::addColumn<bool>("primaryAtStart");
    QTest::newRow("plain window, then xterm") << false;
    QTest::newRow("xterm, then a plain window") << true;
}

void TestTextInserter::pasteChordIsForTheWindowFocusedAtTheStart()
{
    QFETCH(bool, primaryAtStart);
    using Target = KeySynthesizer::Target;
    keys->usesPrimarySelection = primaryAtStart;
    clipboard->setItems({FakeClipboard::textItem(QStringLiteral("old selection"))},
                        Clipboard::Mode::selection);
    auto outcome = start(inserter->insert(QStringLiteral("words"), CancellationToken()));
    clock->advance(50ms);
    // At 50 ms, after the text was put but before the chord at 100 ms, the window's kind flips.
    // The chord target must still follow the kind seen at the start.
    keys->usesPrimarySelection = !primaryAtStart;
    clock->advance(50ms);
    QCOMPARE(keys->postedTargets, QList<Target>{primaryAtStart ? Target::primarySelection : Target::plain});
    // The primary selection is overwritten only when the start window pastes from it. Otherwise
    // the old selection is left as it was.
    QCOMPARE(clipboard->text(Clipboard::Mode::selection),
             primaryAtStart ? QStringLiteral("words") : QStringLiteral("old selection"));
    clock->advance(700ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
}

void TestTextInserter::primarySelectionWindowSelectionIsReadWithoutChord_data()
{
    // A null string leaves the primary selection unset; an empty one sets it to empty text.
    // Neither gives a result.
    QTest::addColumn<QString>("selected");   // null: the primary selection is empty
    QTest::addColumn<bool>("heldElsewhere"); // another window holds the primary selection
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("selected") << QStringLiteral(" a b ") << false
                              << std::optional<QString>(QStringLiteral(" a b "));
    QTest::newRow("empty") << QStringLiteral("") << false << std::optional<QString>();
    QTest::newRow("none") << QString() << false << std::optional<QString>();
    // Text that another window holds as the selection is not returned.
    QTest::newRow("selected in another window")
        << QStringLiteral("echo one\necho two\n") << true << std::optional<QString>();
}

void TestTextInserter::primarySelectionWindowSelectionIsReadWithoutChord()
{
    QFETCH(QString, selected);
    QFETCH(bool, heldElsewhere);
    QFETCH(std::optional<QString>, expected);
    keys->usesPrimarySelection = true;
    keys->primarySelectionHeldElsewhere = heldElsewhere;
    clipboard->setItems(richClipboard);
    if (!selected.isNull())
        clipboard->setItems({FakeClipboard::textItem(selected)}, Clipboard::Mode::selection);
    // Clearing the log drops the setup's writes, so the check below sees only the copy's reads.
    clipboard->log.clear();
    auto outcome = start(inserter->copySelectedText(CancellationToken()));
    // Done as soon as it starts, with no clock advance, because the selection is read directly.
    QVERIFY(outcome->done); // no chord to wait for
    QCOMPARE(copiedText(outcome), expected);
    QVERIFY(keys->posted.isEmpty());
    QVERIFY(keys->refused.isEmpty()); // not even tried: it would be an interrupt there
    // Another window's selection is not even read.
    QCOMPARE(clipboard->log, heldElsewhere ? QStringList() : QStringList{QStringLiteral("selection text")});
    QCOMPARE(clipboard->content, richClipboard);
    QVERIFY(!inserter->isInFlight());
}

void TestTextInserter::preparedSnapshotSparesTheReadBeforeThePaste_data()
{
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("copiedMeanwhile");
    // The four rows cross two choices: clipboard or primary selection, and unchanged or copied to
    // after the preparation.
    QTest::newRow("unchanged") << false << false;
    QTest::newRow("copied meanwhile") << false << true;
    QTest::newRow("primary selection, unchanged") << true << false;
    QTest::newRow("primary selection, selected meanwhile") << true << true;
}

void TestTextInserter::preparedSnapshotSparesTheReadBeforeThePaste()
{
    QFETCH(bool, primary);
    QFETCH(bool, copiedMeanwhile);
    const auto [mode, prefix] = holdRichContent(primary);

    inserter->prepareInsertion();
    // A second call before the event loop turns adds no second read, as the count below shows.
    inserter->prepareInsertion();      // once is enough
    QVERIFY(clipboard->log.isEmpty()); // on the next turn of the event loop
    QCoreApplication::processEvents();
    QCOMPARE(clipboard->log.count(prefix + QStringLiteral("snapshot")), 1);

    const Clipboard::Snapshot newer{FakeClipboard::textItem(QStringLiteral("copied after the stop"))};
    if (copiedMeanwhile)
        clipboard->setItems(newer, mode);
    clipboard->log.clear();
    auto outcome = start(inserter->insert(QStringLiteral("hello"), CancellationToken()));
    // Read again only when the content changed since.
    QCOMPARE(clipboard->log.count(prefix + QStringLiteral("snapshot")), copiedMeanwhile ? 1 : 0);
    clock->advance(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(pasted, QStringList{QStringLiteral("hello")});
    // The user's content at the start of the insertion comes back: the newer copy when there was
    // one, otherwise the rich content.
    QCOMPARE(primary ? clipboard->selection : clipboard->content, copiedMeanwhile ? newer : richClipboard);

    // Used once: the next insertion reads the clipboard again.
    clipboard->log.clear();
    outcome = start(inserter->insert(QStringLiteral("again"), CancellationToken()));
    QCOMPARE(clipboard->log.count(prefix + QStringLiteral("snapshot")), 1);
    clock->advance(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
}

// Prepared at the start of a recording and again at its stop: the second time only a clipboard
// someone copied to meanwhile is read, and the focus is not asked again.
void TestTextInserter::preparedAgainRereadsOnlyAChangedClipboard_data()
{
    preparedSnapshotSparesTheReadBeforeThePaste_data(); // the same four cases
}

void TestTextInserter::preparedAgainRereadsOnlyAChangedClipboard()
{
    QFETCH(bool, primary);
    QFETCH(bool, copiedMeanwhile);
    const auto [mode, prefix] = holdRichContent(primary);
    inserter->prepareInsertion();
    QCoreApplication::processEvents();
    // The number of focus queries after the first preparation. The second preparation must not add
    // to it.
    const int focusQueries = keys->focusQueries;

    const Clipboard::Snapshot newer{FakeClipboard::textItem(QStringLiteral("copied while speaking"))};
    if (copiedMeanwhile)
        clipboard->setItems(newer, mode);
    clipboard->log.clear();
    // A second preparation, as at the stop of a recording: it rereads only content that changed
    // since the first.
    inserter->prepareInsertion();
    QCoreApplication::processEvents();
    QCOMPARE(keys->focusQueries, focusQueries);
    QCOMPARE(clipboard->log.count(prefix + QStringLiteral("snapshot")), copiedMeanwhile ? 1 : 0);

    // The insertion reads nothing more and gives back what the user has now.
    clipboard->log.clear();
    auto outcome = start(inserter->insert(QStringLiteral("hello"), CancellationToken()));
    // Both preparations have left the insertion with an up-to-date snapshot, so it reads none.
    QCOMPARE(clipboard->log.count(prefix + QStringLiteral("snapshot")), 0);
    clock->advance(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    QCOMPARE(pasted, QStringList{QStringLiteral("hello")});
    QCOMPARE(primary ? clipboard->selection : clipboard->content, copiedMeanwhile ? newer : richClipboard);
}

// Clipboard managers leave the pasted text out of their history; the user's content that comes
// back is put as it was, without the mark.
void TestTextInserter::pastedTextIsMarkedTransient_data()
{
    QTest::addColumn<bool>("primary");
    QTest::newRow("clipboard") << false;
    QTest::newRow("primary selection too") << true;
}

void TestTextInserter::pastedTextIsMarkedTransient()
{
    QFETCH(bool, primary);
    keys->usesPrimarySelection = primary;
    clipboard->setItems(richClipboard);
    // Rich content in both modes, so it is clear which mode the transient text replaced at the
    // paste.
    clipboard->setItems(richClipboard, Clipboard::Mode::selection);
    QList<Clipboard::Snapshot> atPaste;
    keys->onPost = [&](Chord chord) {
        // For each paste, records the clipboard and then the selection, so atPaste holds exactly
        // two snapshots.
        if (chord == Chord::paste)
            atPaste << clipboard->content << clipboard->selection;
    };
    auto outcome = start(inserter->insert(QStringLiteral("dictated"), CancellationToken()));
    clock->advance(800ms);
    QCOMPARE(result(outcome), QStringLiteral("ok"));
    const Clipboard::Snapshot marked{FakeClipboard::transientItem(QStringLiteral("dictated"))};
    // The clipboard always holds the marked text. The selection holds it only for a
    // primary-selection window; otherwise the selection is left unchanged.
    QCOMPARE(atPaste, (QList<Clipboard::Snapshot>{marked, primary ? marked : richClipboard}));
    QCOMPARE(clipboard->content, richClipboard);
    QCOMPARE(clipboard->selection, richClipboard);
}

namespace {
// The same value init sets as active: a window of another program.
const quint64 userWindow = 0x1000001;
const quint64 trayPopup = 0x3000001;     // the program's own
const quint64 historyWindow = 0x3000002; // the program's own
const quint64 chatWindow = 0x3000003;    // the program's own, with a field to dictate in
} // namespace

void TestTextInserter::pasteNeverGoesIntoTheProgramsOwnWindow_data()
{
    QTest::addColumn<quint64>("startedIn"); // the active window as the recording started
    QTest::addColumn<Windows>("atPaste");
    QTest::addColumn<QList<quint64>>("activated");
    QTest::addColumn<std::optional<quint64>>("pastedInto"); // none: not pasted at all

    // Marks the three windows above as the program's own for a row.
    const auto own = [](FakeActiveWindow& w) { w.own = {trayPopup, historyWindow, chatWindow}; };
    // Keeps the given window active while the focus sits on the tray pop-up, which belongs to the
    // program.
    const auto popupOver = [own](quint64 window) {
        return Windows([own, window](FakeActiveWindow& w) {
            own(w);
            w.active = window; // a pop-up is never the active window, only the focus
            w.focus = trayPopup;
        });
    };
    const auto active = [own](quint64 window) {
        return Windows([own, window](FakeActiveWindow& w) {
            own(w);
            w.active = window;
        });
    };
    // Applies two window setups in order, so a row can add a missing window or a disobedient
    // manager on top of a plain setup.
    const auto then = [](Windows first, Windows second) {
        return Windows([first, second](FakeActiveWindow& w) {
            first(w);
            second(w);
        });
    };
    using Ids = QList<quint64>;
    const std::optional<quint64> none;
    // The remembered window is still in front, so nothing is activated and the paste goes there.
    QTest::newRow("the user's window in front")
        << userWindow << active(userWindow) << Ids{} << std::optional(userWindow);
    // The focus is on the program's pop-up, so the remembered user window is activated and then
    // receives the paste.
    QTest::newRow("the tray's pop-up holds the focus")
        << userWindow << popupOver(userWindow) << Ids{userWindow} << std::optional(userWindow);
    QTest::newRow("a window of the program's own is active")
        << userWindow << active(historyWindow) << Ids{userWindow} << std::optional(userWindow);
    // The user dictated into the program's own window, so that window is a valid target and needs
    // no activation.
    QTest::newRow("the program's own window the user dictated in")
        << chatWindow << active(chatWindow) << Ids{} << std::optional(chatWindow);
    QTest::newRow("the pop-up over the program's own window the user dictated in")
        << chatWindow << popupOver(chatWindow) << Ids{chatWindow} << std::optional(chatWindow);
    // No window was remembered, and the program's own window is in front, so nothing is activated
    // and nothing is pasted.
    QTest::newRow("no window was active at the start")
        << quint64(0) << active(historyWindow) << Ids{} << none;
    // Only the history window still exists. Activating the user's window is tried, but it cannot
    // come to the front.
    QTest::newRow("the user's window has gone")
        << userWindow
        << then(active(historyWindow), [](FakeActiveWindow& w) { w.existing = {historyWindow}; })
        << Ids{userWindow} << none;
    // The manager ignores the activation request, so the program's own window stays in front and
    // no chord is posted.
    QTest::newRow("the window manager keeps the program's window in front")
        << userWindow << then(active(historyWindow), [](FakeActiveWindow& w) { w.obeys = false; })
        << Ids{userWindow} << none;
}

void TestTextInserter::pasteNeverGoesIntoTheProgramsOwnWindow()
{
    QFETCH(quint64, startedIn);
    QFETCH(Windows, atPaste);
    QFETCH(QList<quint64>, activated);
    QFETCH(std::optional<quint64>, pastedInto);

    windows->active = startedIn;
    // Records the window active at the start of the recording, before the row changes what is
    // active or focused.
    inserter->rememberTargetWindow();
    atPaste(*windows);
    QList<quint64> focusAtPaste;
    // Records which window had the focus at each chord. It stays empty when no chord is posted.
    keys->onPost = [&](Chord) { focusAtPaste << windows->focused(); };
    clipboard->setItems(richClipboard);

    const QString text = QStringLiteral("dictated 你好");
    auto outcome = start(inserter->insert(text, CancellationToken()));
    // The sum of the inserter's own hand-back, paste and restore delays covers the longest path,
    // so every row has ended.
    advanceSettled(TextInserter::handBackTimeout + TextInserter::pasteDelay + TextInserter::restoreDelay);

    QCOMPARE(windows->activated, activated);
    if (pastedInto) {
        QCOMPARE(result(outcome), QStringLiteral("ok"));
        QCOMPARE(focusAtPaste, QList<quint64>{*pastedInto});
        QCOMPARE(clipboard->content, richClipboard);
    } else {
        // As for a field that ignored the paste: told, and the text waits on the clipboard.
        QCOMPARE(result(outcome), QStringLiteral("notInserted"));
        QVERIFY(focusAtPaste.isEmpty());
        QCOMPARE(clipboard->content, Clipboard::Snapshot{FakeClipboard::transientItem(text)});
    }
    QVERIFY(!inserter->isInFlight());
}

QTEST_GUILESS_MAIN(TestTextInserter)
#include "tst_text_inserter.moc"
