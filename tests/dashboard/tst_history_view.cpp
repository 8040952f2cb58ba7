/*
 * Drives TranscriptionHistoryView through Qt Test over a history saved in a temporary defaults
 * file. Each case builds a Fixture, saves entries with clock advances between them, then
 * constructs and shows the view and inspects its rows, labels and the clipboard's call log. The
 * view reads the history only when it comes on screen, so entries saved while it is shown appear
 * only after a hide and show. Time moves only through ManualClock::advance, and the assertions
 * made right after each advance rely on the timers that came due having fired inside that call.
 */
#include "FakeClipboard.h"
#include "ManualClock.h"
#include "dashboard/LineLimitedLabel.h"
#include "dashboard/TranscriptionHistoryRow.h"
#include "dashboard/TranscriptionHistoryView.h"
#include "foundation/L10n.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The recent-transcriptions window's content over a real history store, a fake clipboard and a
// manual clock.
class TestHistoryView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyHistoryShowsOnlyTheEmptyState();
    void newestFirstWithBadgeOnlyWhenNotInserted();
    void readWhenItComesOnScreen();
    void agesKeepUpdatingWhileShown();
    void relativeAge_data();
    void relativeAge();
    void copyPutsTheWholeTextOnTheClipboard();
    void copyButtonIsNamedForScreenReaders();
    void copiedMarkFollowsTheLatestCopy();
    void sameEntryTwiceClearsAfterTheFirstClick();
    void viewGoneBeforeTheMarkClears();
    void textIsShownLiterally();

private:
    // Members are built in declaration order and torn down in reverse: dir must precede defaults,
    // whose file lives in it, and defaults and clock must precede the history that takes both, so
    // reordering them would hand the history unbuilt objects.
    struct Fixture {
        QTemporaryDir dir;
        UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
        ManualClock clock;
        TranscriptionHistory history{defaults, clock};
        FakeClipboard clipboard;
    };
    // Linear search of the shown rows by exact text; returns the first match when texts repeat and
    // nullptr when none matches, so callers must save distinct texts.
    static TranscriptionHistoryRow* rowFor(TranscriptionHistoryView& view, const QString& text)
    {
        for (auto* row : view.rows())
            if (row->entry().text == text)
                return row;
        return nullptr;
    }
};

// With nothing saved, only the emptyState child exists; the historyList child is not built at all
// rather than hidden.
void TestHistoryView::emptyHistoryShowsOnlyTheEmptyState()
{
    Fixture f;
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show();
    QVERIFY(view.showsEmptyState());
    QVERIFY(view.rows().isEmpty());
    QVERIFY(view.findChild<QWidget*>(QStringLiteral("emptyState")));
    QVERIFY(!view.findChild<QWidget*>(QStringLiteral("historyList")));
}

// Saves at 0 s, 1 s and 2 s so each entry has a distinct time and the newest-first order is
// defined; only "second" was saved with the inserted flag false, so only the middle row carries
// the badge.
void TestHistoryView::newestFirstWithBadgeOnlyWhenNotInserted()
{
    Fixture f;
    f.history.save(QStringLiteral("first"), true);
    f.clock.advance(1s);
    f.history.save(QStringLiteral("second"), false);
    f.clock.advance(1s);
    f.history.save(QStringLiteral("third"), true);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show();
    const auto rows = view.rows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0]->entry().text, QStringLiteral("third"));
    QCOMPARE(rows[2]->entry().text, QStringLiteral("first"));
    QVERIFY(!rows[0]->showsNotInsertedBadge());
    QVERIFY(rows[1]->showsNotInsertedBadge());
    QVERIFY(!rows[2]->showsNotInsertedBadge());
}

// The rows are a snapshot taken when the view is shown.
void TestHistoryView::readWhenItComesOnScreen()
{
    Fixture f;
    f.history.save(QStringLiteral("before"), true);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show();
    QCOMPARE(view.rows().size(), 1);
    // Saving while the view is on screen leaves the row count at one.
    f.history.save(QStringLiteral("meanwhile"), true);
    QCOMPARE(view.rows().size(), 1);
    // Hiding and showing again re-reads the history, which now yields two rows with the newer one
    // on top.
    view.hide();
    view.show();
    QCOMPARE(view.rows().size(), 2);
    QCOMPARE(view.rows().first()->entry().text, QStringLiteral("meanwhile"));
}

// The entry is 5 s old when shown; advancing 60 s and then 1 h must update the same row in place
// to 65 s and 3665 s.
void TestHistoryView::agesKeepUpdatingWhileShown()
{
    Fixture f;
    f.history.save(QStringLiteral("a"), true);
    f.clock.advance(5s);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    // Counted before show() so that the view's ticking timer is the difference, and the count must
    // fall back to this value on hide().
    const int timersBefore = f.clock.activeTimerCount();
    view.show();
    auto* row = view.rows().first();
    // Expected strings are built with the current language so they match what the view renders.
    const QString lang = L10n::lang();
    QCOMPARE(row->ageText(), TranscriptionHistoryView::relativeAge(5, lang));
    f.clock.advance(60s);
    QCOMPARE(row->ageText(), TranscriptionHistoryView::relativeAge(65, lang));
    f.clock.advance(1h);
    QCOMPARE(row->ageText(), TranscriptionHistoryView::relativeAge(3665, lang));
    // Nothing ticks while the window is not on screen.
    view.hide();
    QCOMPARE(f.clock.activeTimerCount(), timersBefore);
}

// Rows show the formatting rules: negative ages clamp to zero, only the two largest units appear
// and lower ones are dropped (3725 s is 1 h 2 min 5 s, shown as "1 hr, 2 min"; 176459 s is 2 days
// 1 h 59 s, shown as "2 days, 1 hr"), a zero second unit is left out, and English joins units with
// ", " while the other two languages do not.
void TestHistoryView::relativeAge_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("ja");
    QTest::newRow("now") << qint64(0) << "0 sec"
                         << "0秒"
                         << "0秒";
    QTest::newRow("future") << qint64(-30) << "0 sec"
                            << "0秒"
                            << "0秒";
    QTest::newRow("59 s") << qint64(59) << "59 sec"
                          << "59秒"
                          << "59秒";
    QTest::newRow("1 min") << qint64(60) << "1 min"
                           << "1分钟"
                           << "1分";
    QTest::newRow("1 min 1 s") << qint64(61) << "1 min, 1 sec"
                               << "1分钟1秒"
                               << "1分1秒";
    QTest::newRow("1 h") << qint64(3600) << "1 hr"
                         << "1小时"
                         << "1時間";
    QTest::newRow("1 h 2 min 5 s") << qint64(3725) << "1 hr, 2 min"
                                   << "1小时2分钟"
                                   << "1時間2分";
    QTest::newRow("1 day") << qint64(86400) << "1 day"
                           << "1天"
                           << "1日";
    QTest::newRow("2 days 1 h") << qint64(2 * 86400 + 3600 + 59) << "2 days, 1 hr"
                                << "2天1小时"
                                << "2日1時間";
}

// The language is passed explicitly, so these results do not depend on the current L10n setting.
void TestHistoryView::relativeAge()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, en);
    QFETCH(QString, zh);
    QFETCH(QString, ja);
    QCOMPARE(TranscriptionHistoryView::relativeAge(seconds, "en"), en);
    QCOMPARE(TranscriptionHistoryView::relativeAge(seconds, "zh"), zh);
    QCOMPARE(TranscriptionHistoryView::relativeAge(seconds, "ja"), ja);
}

// Twelve lines plus "The end." make thirteen lines, far more than the label may show.
void TestHistoryView::copyPutsTheWholeTextOnTheClipboard()
{
    Fixture f;
    QString longText;
    for (int i = 1; i <= 12; ++i)
        longText += QStringLiteral("Line %1 of a long dictated text that goes on and on.\n").arg(i);
    longText += QStringLiteral("The end.");
    f.history.save(longText, true);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    // A fixed size and waiting for exposure give the label a real width and a finished layout
    // before its elided text is read.
    view.resize(560, 520);
    view.show();
    auto* row = view.rows().first();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The list shows at most four lines of it.
    LineLimitedLabel* label = row->textLabel();
    QVERIFY(label->text().count(QLatin1Char('\n')) <= 3);
    QVERIFY(label->text().size() < longText.size());
    // The label shortens only what it displays; fullText keeps the whole entry.
    QCOMPARE(label->fullText(), longText);

    // Clears the log so that only the calls made by the copy click are compared.
    f.clipboard.log.clear();
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    // The clipboard is cleared before the text is set, in that order.
    QCOMPARE(f.clipboard.log, QStringList({"clear", "setText:" + longText}));
    QCOMPARE(f.clipboard.text(), longText);
    QVERIFY(row->showsCopied());
}

void TestHistoryView::copyButtonIsNamedForScreenReaders()
{
    // The button shows only a symbol; without a name a screen reader announces a nameless button.
    Fixture f;
    f.history.save(QStringLiteral("A"), true);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show(); // the list is read when it comes on screen
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.rows().size(), 1);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view.rows().first()->copyButton());
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), loc(QStringLiteral("Copy to clipboard")));
}

// Timeline: A is copied at 0 ms and B at 1000 ms; A's reset comes due at 1500 ms but leaves B's
// mark, which stays through 2499 ms and clears at 2500 ms, exactly 1500 ms after B's click.
void TestHistoryView::copiedMarkFollowsTheLatestCopy()
{
    Fixture f;
    const auto a = f.history.save(QStringLiteral("A"), true);
    const auto b = f.history.save(QStringLiteral("B"), true);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show();
    auto* rowA = rowFor(view, "A");
    auto* rowB = rowFor(view, "B");

    QTest::mouseClick(rowA->copyButton(), Qt::LeftButton);
    f.clock.advance(1000ms);
    QTest::mouseClick(rowB->copyButton(), Qt::LeftButton);
    // copiedId follows the most recent copy, and only that row shows the mark.
    QCOMPARE(view.copiedId(), b.id);
    QVERIFY(!rowA->showsCopied() && rowB->showsCopied());
    // A's reset comes due and leaves B's mark.
    f.clock.advance(500ms);
    QCOMPARE(view.copiedId(), b.id);
    QVERIFY(rowB->showsCopied());
    f.clock.advance(999ms);
    QVERIFY(rowB->showsCopied());
    f.clock.advance(1ms);
    QVERIFY(!view.copiedId());
    QVERIFY(!rowB->showsCopied());
    QCOMPARE(f.clipboard.text(), QStringLiteral("B"));
    // a is kept only to save "A"; its id is never compared.
    Q_UNUSED(a);
}

// Unlike two different entries, the same entry copied at 0 ms and again at 1000 ms loses its mark
// at 1500 ms, when the first click's reset comes due.
void TestHistoryView::sameEntryTwiceClearsAfterTheFirstClick()
{
    Fixture f;
    f.history.save(QStringLiteral("A"), true);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show();
    auto* row = view.rows().first();
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    f.clock.advance(1000ms);
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    f.clock.advance(500ms);
    QVERIFY(!row->showsCopied());
}

// The view is on the heap so it can be deleted while its copied-mark timer is still pending.
void TestHistoryView::viewGoneBeforeTheMarkClears()
{
    Fixture f;
    f.history.save(QStringLiteral("A"), true);
    auto* view = new TranscriptionHistoryView(f.history, f.clipboard, f.clock);
    view->show();
    QTest::mouseClick(view->rows().first()->copyButton(), Qt::LeftButton);
    QVERIFY(f.clock.activeTimerCount() > 0); // the copied mark waits to clear
    delete view;
    // Deleting the view must cancel its timer, so the clock holds no timer that could later fire
    // into the freed view.
    QCOMPARE(f.clock.activeTimerCount(), 0);
    f.clock.advance(2s); // nothing left fires into the freed view
}

// Markup and an image tag must appear character for character: the label is plain text and only
// mouse selection is enabled, so no link in it can be activated.
void TestHistoryView::textIsShownLiterally()
{
    Fixture f;
    f.history.save(QStringLiteral("<b>bold</b> <img src=\"https://x/y.png\">"), false);
    TranscriptionHistoryView view(f.history, f.clipboard, f.clock);
    view.show();
    auto* label = view.rows().first()->textLabel();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QStringLiteral("<b>bold</b> <img src=\"https://x/y.png\">"));
    QCOMPARE(label->textInteractionFlags(), Qt::TextSelectableByMouse);
}

QTEST_MAIN(TestHistoryView)
#include "tst_history_view.moc"
