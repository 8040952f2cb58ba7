/*
 * Tests the dictionary page by building it in a plain window, or in a scroll area for the long
 * list, and driving it as a user and a screen reader would: typed and pasted text, clicks, keys,
 * and accessibility actions. Each check then compares three things: the settings' word list, the
 * fixture's push counter, and what the list shows. init gives every test a fresh fixture and
 * DashboardState. Most tests set the words, flush, zero the counter and only then build the page.
 * That way only pushes caused by the page's own action are counted.
 */
#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryList.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/DictionaryRow.h"
#include "dashboard/RowInsertAnimation.h"
#include "dashboard/StatusPill.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// The dictionary page: the word list's trimming, duplicate and deletion rules, one whole-list
// assignment (one push request) per change, and words shown as they are, on one line that never
// widens the page.
class TestDictionaryPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void addingWords_data();
    void addingWords();
    void deletingRemovesEveryEqualWord();
    void aFullListTakesNoWordAndSaysSo();
    void theFieldTakesTheLongestWordTheListKeeps();
    void listShowsCountRowsAndEmptyState();
    void wordsAreShownAsText();
    void wordsFitTheirRow_data();
    void wordsFitTheirRow();
    void hoverAndDeleteButton();
    void newRowsComeIn();
    void aPulledListShowsWithoutPush();
    void typedTextBelongsToTheWindow();
    void keyboardMovesAndDeletes_data();
    void keyboardMovesAndDeletes();
    void aHeldKeyDeletesOnce();
    void keyboardKeepsTheCurrentRowInSight();
    void deletingTheLastWordByClick();
    void screenReadersSeeRowsAndButtons();
    void screenReaderPressDeletes();

private:
    void buildPage();
    // A key as typed: to the widget with the focus, as the window system delivers it.
    static void type(const QString& key);
    // No list widget exists while there are no words (listShowsCountRowsAndEmptyState checks that
    // list() becomes null), so the count is taken as 0 then instead of dereferencing null.
    int rowCount() const { return page->list() ? page->list()->rowCount() : 0; }
    void clickDelete(int row)
    {
        QTest::mouseClick(page->list(), Qt::LeftButton, {}, page->list()->deleteButtonRect(row).center());
    }

    // The window owns the page through its layout, which reparents the page to it, so page is a
    // plain pointer that dangles once window is reset.
    std::unique_ptr<DashboardFixture> f;
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<QWidget> window;
    DictionaryPage* page = nullptr;
};

void TestDictionaryPage::init()
{
    f = std::make_unique<DashboardFixture>();
    state = std::make_unique<DashboardState>(true);
}

void TestDictionaryPage::cleanup()
{
    // Torn down in reverse order of construction: the window, and the page inside it, goes before
    // the state and the fixture the page was built from.
    window.reset();
    state.reset();
    f.reset();
}

void TestDictionaryPage::buildPage()
{
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    page = new DictionaryPage(f->context(), *state);
    layout->addWidget(page);
    // The 531 px width is what wordsFitTheirRow checks the window keeps, and the page's minimum
    // width must stay below it.
    window->resize(531, 700);
    window->show();
    // Waiting for exposure means layout and first paint have happened before tests read row rects
    // or grab the list.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestDictionaryPage::addingWords_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<bool>("buttonEnabled"); // before adding

    // "  声笺\t" trims to "声笺"; the field then empties, and the state's newWord empties with it.
    QTest::newRow("trimmed, by Return")
        << QStringList{} << "  声笺\t" << true << QStringList{"声笺"} << "" << true;
    QTest::newRow("by the button, at the end")
        << QStringList{"a"} << "b" << false << QStringList{"a", "b"} << "" << true;
    // Ideographic spaces at both ends are trimmed like ASCII blanks.
    QTest::newRow("ideographic spaces") << QStringList{} << QString::fromUtf8("\u3000声笺\u3000") << true
                                        << QStringList{"声笺"} << "" << true;
    // A duplicate adds nothing and causes no push (before == after), and the text stays in the
    // field to be edited.
    QTest::newRow("duplicate: nothing, the text stays")
        << QStringList{"声笺"} << "声笺" << true << QStringList{"声笺"} << "声笺" << true;
    // The duplicate is found after trimming, but the field keeps the untrimmed " 声笺 ".
    QTest::newRow("duplicate after trimming")
        << QStringList{"声笺"} << " 声笺 " << false << QStringList{"声笺"} << " 声笺 " << true;
    // Comparison is case-sensitive, so "API" joins "api" as a second word.
    QTest::newRow("other letter case is another word")
        << QStringList{"api"} << "API" << true << QStringList{"api", "API"} << "" << true;
    // A blank field disables the button before anything is pressed, and Return leaves both the
    // list and the text as they were.
    QTest::newRow("blank: disabled, Return does nothing")
        << QStringList{"a"} << "   " << true << QStringList{"a"} << "   " << false;
    QTest::newRow("markup is a word like any other")
        << QStringList{} << "<b>x</b>" << true << QStringList{"<b>x</b>"} << "" << true;
}

void TestDictionaryPage::addingWords()
{
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);
    QFETCH(QStringList, after);
    QFETCH(QString, fieldAfter);
    QFETCH(bool, buttonEnabled);

    // Flushing and then zeroing the counter keeps any push caused by this setup out of the final
    // count.
    f->settings.setCustomDictionary(before);
    DashboardFixture::flush();
    f->pushes = 0;
    buildPage();
    page->field()->setFocus();
    page->field()->insert(typed); // as typed or pasted
    // The field's text is mirrored into DashboardState as it is inserted, not only when a word is
    // added.
    QCOMPARE(state->newWord(), typed);
    QCOMPARE(page->addButton()->isEnabled(), buttonEnabled);
    if (byReturn)
        QTest::keyClick(page->field(), Qt::Key_Return);
    else
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
    DashboardFixture::flush();

    QCOMPARE(f->settings.customDictionary(), after);
    QCOMPARE(page->field()->text(), fieldAfter);
    QCOMPARE(state->newWord(), fieldAfter);
    // Exactly one push when the list changed, none when the add was refused: the duplicate and
    // blank rows expect 0.
    QCOMPARE(f->pushes, after == before ? 0 : 1);
    QCOMPARE(page->shownWords(), after);
}

void TestDictionaryPage::deletingRemovesEveryEqualWord()
{
    // Two equal words: clicking row 0 must remove both "a"s in a single whole-list change, leaving
    // {"b"} with one push.
    f->settings.setCustomDictionary({"a", "b", "a"});
    DashboardFixture::flush();
    f->pushes = 0;
    buildPage();
    QCOMPARE(rowCount(), 3);
    clickDelete(0);
    DashboardFixture::flush();
    QCOMPARE(f->settings.customDictionary(), QStringList{"b"});
    QCOMPARE(f->pushes, 1);
    QCOMPARE(page->shownWords(), QStringList{"b"});
}

void TestDictionaryPage::aFullListTakesNoWordAndSaysSo()
{
    QStringList words;
    // Starting from 1 makes maxDictionaryWords - 1 words, so adding "last" fills the list exactly
    // and the message appears only then.
    for (int i = 1; i < Settings::maxDictionaryWords; ++i)
        words << QStringLiteral("w%1").arg(i);
    f->settings.setCustomDictionary(words);
    buildPage();
    QVERIFY(!page->fullMessage()->isVisible());

    page->field()->setText(QStringLiteral("last"));
    QTest::keyClick(page->field(), Qt::Key_Return);
    QCOMPARE(f->settings.customDictionary().size(), Settings::maxDictionaryWords);
    QVERIFY(page->fullMessage()->isVisible());
    QCOMPARE(page->fullMessage()->text(),
             loc(QStringLiteral("The word list is full. Delete a word to add another one.")));

    // Full: nothing is added, and the text waits for room.
    page->field()->setText(QStringLiteral("more"));
    QVERIFY(!page->addButton()->isEnabled());
    QTest::keyClick(page->field(), Qt::Key_Return);
    QCOMPARE(f->settings.customDictionary().size(), Settings::maxDictionaryWords);
    QVERIFY(!f->settings.customDictionary().contains(QStringLiteral("more")));
    QCOMPARE(page->field()->text(), QStringLiteral("more"));

    // Deleting one word frees a slot: the message hides and the waiting "more" can be added, which
    // makes the list full again.
    page->deleteWord(QStringLiteral("w1"));
    QVERIFY(!page->fullMessage()->isVisible());
    QVERIFY(page->addButton()->isEnabled());
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QCOMPARE(f->settings.customDictionary().last(), QStringLiteral("more"));
    QVERIFY(page->fullMessage()->isVisible());
}

void TestDictionaryPage::theFieldTakesTheLongestWordTheListKeeps()
{
    buildPage();
    page->field()->setFocus();
    const QString longest(Settings::maxDictionaryWordLength, u'x');
    // The field keeps only the first maxDictionaryWordLength characters of a paste, so the extra
    // "yz" is dropped and the word added is exactly as long as the list allows.
    page->field()->insert(longest + QStringLiteral("yz")); // as pasted
    QCOMPARE(page->field()->text(), longest);
    QTest::keyClick(page->field(), Qt::Key_Return);
    QCOMPARE(f->settings.customDictionary(), QStringList{longest});
}

void TestDictionaryPage::listShowsCountRowsAndEmptyState()
{
    buildPage();
    QCOMPARE(page->countPill()->text(), QStringLiteral("0 个词"));
    QVERIFY(page->showsEmptyState());
    QCOMPARE(rowCount(), 0);

    page->field()->setText(QStringLiteral("声笺"));
    // addWord is called directly, taking the field's text as the button would.
    page->addWord();
    QCOMPARE(page->countPill()->text(), QStringLiteral("1 个词"));
    QVERIFY(!page->showsEmptyState());
    QCOMPARE(rowCount(), 1);
    // One row, no divider under it.
    DashboardFixture::flush(); // the new card's layout
    // A single row with no divider: the list is exactly one row tall.
    QCOMPARE(page->list()->height(), DictionaryRow::height());

    for (const QString& word : {QStringLiteral("张三"), QStringLiteral("API key")}) {
        page->field()->setText(word);
        page->addWord();
    }
    // Lets the new rows' entry animations end before rows, heights and texts are measured.
    finishAnimations(window.get());
    QCOMPARE(page->shownWords(), (QStringList{"声笺", "张三", "API key"}));
    // Rows top to bottom in the order added, a divider between each two.
    QCOMPARE(page->list()->rowAt(page->list()->rowRect(2).center()), 2);
    QCOMPARE(page->list()->shownText(2), QStringLiteral("API key"));
    // Three rows plus two one-pixel dividers between them: 3 × row height + 2.
    QCOMPARE(page->list()->height(), 3 * DictionaryRow::height() + 2);
    QCOMPARE(page->countPill()->text(), QStringLiteral("3 个词"));

    // Changing the settings directly, not through the page, still updates it, and the list widget
    // is removed when no word is left.
    f->settings.setCustomDictionary({});
    QVERIFY(page->showsEmptyState());
    QVERIFY(!page->list());
}

void TestDictionaryPage::wordsAreShownAsText()
{
    // Markup and an image tag must come back from shownText unchanged, as literal characters, not
    // rendered.
    f->settings.setCustomDictionary({"<b>x</b>", "<img src=\"https://x/y.png\">"});
    buildPage();
    QStringList texts;
    for (int row = 0; row < rowCount(); ++row)
        texts << page->list()->shownText(row);
    QCOMPARE(texts, (QStringList{"<b>x</b>", "<img src=\"https://x/y.png\">"}));
}

void TestDictionaryPage::wordsFitTheirRow_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // The longest words the list keeps are wider than a row.
    constexpr qsizetype longest = Settings::maxDictionaryWordLength;
    QTest::newRow("longest") << QString(longest, QLatin1Char('x')) << true << Qt::LeftToRight;
    // The same wide character repeated to the maximum length, so far fewer characters fit than
    // with "x".
    QTest::newRow("longest, of wide characters")
        << QString(longest, QChar(0x58F0)) << true << Qt::LeftToRight;
    QTest::newRow("right to left") << QStringLiteral("שלום עולם") << false << Qt::RightToLeft;
    // The ten-character phrase repeated longest / 10 times gives a right-to-left word up to the
    // maximum length.
    QTest::newRow("right to left, longest")
        << QStringLiteral("שלום עולם ").repeated(longest / 10) << true << Qt::RightToLeft;
    // The newline is shown as a space, so the word stays on one line (checked at the replace
    // below).
    QTest::newRow("line breaks on one line") << "a\nb" << false << Qt::LeftToRight;
}

// A word never widens the page: it is cut with an ellipsis at its end, in its own direction.
void TestDictionaryPage::wordsFitTheirRow()
{
    QFETCH(QString, word);
    QFETCH(bool, cut);
    QFETCH(Qt::LayoutDirection, direction);
    f->settings.setCustomDictionary({"a", word});
    buildPage();
    QCOMPARE(window->width(), 531);
    QVERIFY(page->width() <= window->width());
    // A long word must not raise the page's minimum width, or a layout could force the window
    // wider.
    QVERIFY(page->minimumSizeHint().width() < 531);

    const QString shown = page->list()->shownText(1);
    // Ends with an ellipsis exactly when the row's data says the word is cut.
    QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
    const QRect wordRect = DictionaryRow::wordRect(page->list()->rowRect(1));
    // Measured with the row's own font, the shown text fits the width of the word's place in the
    // row.
    QVERIFY(QFontMetrics(DictionaryRow::font()).horizontalAdvance(shown) <= wordRect.width());
    if (!cut)
        QCOMPARE(shown, QString(word).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // The direction comes from the word itself: the Hebrew rows expect right to left, the others
    // left to right.
    QCOMPARE(DictionaryRow::direction(word), direction);

    // The text is drawn inside its place in the row.
    const QImage image = page->list()->grab().toImage();
    int inked = 0;
    for (int y = wordRect.top(); y <= wordRect.bottom(); ++y)
        for (int x = wordRect.left(); x <= wordRect.right(); ++x)
            inked += qGray(image.pixel(x, y)) < 128;
    QVERIFY(inked > 10);
}

void TestDictionaryPage::hoverAndDeleteButton()
{
    f->settings.setCustomDictionary({"a", "b"});
    DashboardFixture::flush();
    f->pushes = 0;
    buildPage();
    DictionaryList* list = page->list();
    QTest::mouseMove(list, list->rowRect(1).center());
    // Hover follows mouse-move events, so it is polled with QTRY instead of read at once.
    QTRY_COMPARE(list->hoveredRow(), 1);
    // A click on the row beside its button deletes nothing.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center());
    QTest::mouseMove(list, list->deleteButtonRect(1).center());
    // The pointing-hand cursor appears only over the button; back over a row body it is the arrow
    // again.
    QTRY_COMPARE(list->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(list, list->rowRect(0).center());
    QTRY_COMPARE(list->hoveredRow(), 0);
    QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
    DashboardFixture::flush();
    QCOMPARE(f->pushes, 0);
    clickDelete(1);
    QCOMPARE(f->settings.customDictionary(), QStringList{"a"});
}

// Rows new in a change come in, 25 ms later per position up to 30; rows already there stay.
void TestDictionaryPage::newRowsComeIn()
{
    QStringList words;
    for (int i = 0; i < 10; ++i)
        words << QString::number(i);
    f->settings.setCustomDictionary(words);
    buildPage();
    DictionaryList* list = page->list();
    // Rows present when the page is first built do not animate in.
    QVERIFY(list->findChildren<QAbstractAnimation*>().first()->state() != QAbstractAnimation::Running);

    for (int i = 10; i < 40; ++i)
        words << QString::number(i);
    // Thirty words are added to the ten already shown; only the new rows animate.
    f->settings.setCustomDictionary(words);
    auto* animation = list->findChildren<QAbstractAnimation*>().first();
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    // At delay(10) + 140 ms, row 9 (already there) is complete, row 10 is past halfway but not
    // done, and row 11 lags behind it.
    animation->setCurrentTime(int(RowInsertAnimation::delay(10).count() + 140));
    QCOMPARE(list->insertProgress(9), 1.0);
    QVERIFY(list->insertProgress(10) > 0.5 && list->insertProgress(10) < 1);
    QVERIFY(list->insertProgress(11) < list->insertProgress(10));
    // The group lasts until delay(30) plus one row's duration, the latest start the cap above
    // allows.
    QCOMPARE(animation->totalDuration(),
             int((RowInsertAnimation::delay(30) + RowInsertAnimation::duration).count()));
    finishAnimations(window.get());
    QCOMPARE(list->insertProgress(39), 1.0);
}

void TestDictionaryPage::aPulledListShowsWithoutPush()
{
    buildPage();
    // A change applied as remote still redraws the page and the count, but must not be pushed
    // back.
    f->settings.applyRemote([&] { f->settings.setCustomDictionary({"x", "y"}); });
    DashboardFixture::flush();
    QCOMPARE(page->shownWords(), (QStringList{"x", "y"}));
    QCOMPARE(page->countPill()->text(), QStringLiteral("2 个词"));
    QCOMPARE(f->pushes, 0);
}

void TestDictionaryPage::typedTextBelongsToTheWindow()
{
    buildPage();
    page->field()->insert(QStringLiteral("半个词"));
    // Destroying the window destroys the page, but the half-typed word lives in DashboardState. A
    // new page shows it again, with the add button enabled.
    window.reset(); // another page is shown
    buildPage();
    QCOMPARE(page->field()->text(), QStringLiteral("半个词"));
    QVERIFY(page->addButton()->isEnabled());
}

void TestDictionaryPage::type(const QString& key)
{
    // Maps the names used in test data to a key and its modifiers. Backtab carries Shift, as the
    // window system sends it.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {QStringLiteral("Tab"), {Qt::Key_Tab, Qt::NoModifier}},
        {QStringLiteral("Backtab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
        {QStringLiteral("Up"), {Qt::Key_Up, Qt::NoModifier}},
        {QStringLiteral("Down"), {Qt::Key_Down, Qt::NoModifier}},
        {QStringLiteral("Home"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("End"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("PageDown"), {Qt::Key_PageDown, Qt::NoModifier}},
        {QStringLiteral("Space"), {Qt::Key_Space, Qt::NoModifier}},
        {QStringLiteral("Delete"), {Qt::Key_Delete, Qt::NoModifier}},
        {QStringLiteral("Ctrl+Space"), {Qt::Key_Space, Qt::ControlModifier}},
    };
    // An unknown name fails the test instead of sending nothing.
    QVERIFY2(keys.contains(key), qPrintable(key));
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, qPrintable(QStringLiteral("no focus for ") + key));
    const auto [code, modifiers] = keys.value(key);
    // The key goes to whichever widget has the focus now, so a focus change made by an earlier key
    // decides where this one lands.
    QTest::keyClick(target, code, modifiers);
}

void TestDictionaryPage::keyboardMovesAndDeletes_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("current"); // -1: the focus is back in the field

    // How many whole-list pushes the keys caused.
    QTest::addColumn<int>("pushes");

    const QStringList abc{"a", "b", "c"};
    // Tab from the empty field reaches the list on row 0 (the add button is disabled and skipped),
    // and Space deletes "a".
    QTest::newRow("Tab to the first row, Space") << abc << "Tab Space" << QStringList{"b", "c"} << 0 << 1;
    QTest::newRow("Down, Delete") << abc << "Tab Down Delete" << QStringList{"a", "c"} << 1 << 1;
    // Deleting the last row moves the keyboard to the new last row: index 2 is deleted, current
    // becomes 1.
    QTest::newRow("End, Space: the new last row")
        << abc << "Tab End Space" << QStringList{"a", "b"} << 1 << 1;
    QTest::newRow("Down past the end stays on the last")
        << abc << "Tab Down Down Down Down Space" << QStringList{"a", "b"} << 1 << 1;
    QTest::newRow("Up at the top stays on the first")
        << abc << "Tab Up Space" << QStringList{"b", "c"} << 0 << 1;
    QTest::newRow("Home after End") << abc << "Tab End Home Delete" << QStringList{"b", "c"} << 0 << 1;
    QTest::newRow("every equal word goes")
        << QStringList{"a", "b", "a"} << "Tab Space" << QStringList{"b"} << 0 << 1;
    // Down then Space deletes "b" and stays at index 1, now "c". A second Space deletes "c" and
    // moves up to 0: two changes, two pushes.
    QTest::newRow("one after the other") << abc << "Tab Down Space Space" << QStringList{"a"} << 0 << 2;
    // Ctrl+Space is not taken by the list: nothing is deleted and nothing is pushed.
    QTest::newRow("with a modifier, not for the list") << abc << "Tab Ctrl+Space" << abc << 0 << 0;
    // Deleting the only word removes the list, so the focus returns to the field and the empty
    // state shows.
    QTest::newRow("the last word: back to the field")
        << QStringList{"x"} << "Tab Space" << QStringList{} << -1 << 1;
    QTest::newRow("Shift+Tab back to the field") << abc << "Tab Backtab" << abc << -1 << 0;
}

// The list is reached with Tab from the field (the add button is disabled while the field is
// empty); arrows move, Space and Delete delete, and the keyboard stays on the row's place.
void TestDictionaryPage::keyboardMovesAndDeletes()
{
    QFETCH(QStringList, before);
    QFETCH(QString, keys);
    QFETCH(QStringList, after);
    QFETCH(int, current);
    QFETCH(int, pushes);

    f->settings.setCustomDictionary(before);
    DashboardFixture::flush();
    f->pushes = 0;
    buildPage();
    // Without an active window the focus calls and key clicks below would not reach the page.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    page->field()->setFocus();
    QTRY_VERIFY(page->field()->hasFocus());
    for (const QString& key : keys.split(QLatin1Char(' '))) {
        type(key);
        // A failed QVERIFY2 in type() returns only from type(), so the loop stops here instead of
        // typing further keys.
        if (QTest::currentTestFailed())
            return;
        // Flushing after each key lets each deletion's push complete before the next key is typed.
        DashboardFixture::flush();
    }

    QCOMPARE(f->settings.customDictionary(), after);
    QCOMPARE(f->pushes, pushes);
    QCOMPARE(page->shownWords(), after);
    if (current < 0) {
        QTRY_VERIFY(page->field()->hasFocus());
        QCOMPARE(page->showsEmptyState(), after.isEmpty());
        return;
    }
    QVERIFY(page->list()->hasFocus());
    QCOMPARE(page->list()->currentRow(), current);
}

void TestDictionaryPage::aHeldKeyDeletesOnce()
{
    f->settings.setCustomDictionary({"a", "b", "c"});
    buildPage();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    page->list()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(page->list()->hasFocus());
    // One first press followed by two auto-repeat presses of Space. Only the first deletes,
    // leaving {"b", "c"}.
    for (const bool repeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        QApplication::sendEvent(page->list(), &press);
    }
    DashboardFixture::flush();
    QCOMPARE(f->settings.customDictionary(), (QStringList{"b", "c"}));
}

// A list longer than the page: the row the keyboard goes to is scrolled into sight.
void TestDictionaryPage::keyboardKeepsTheCurrentRowInSight()
{
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words << QStringLiteral("word %1").arg(i);
    f->settings.setCustomDictionary(words);
    // The page is put in a 300 px high scroll area so the 300 rows overflow it. The scroll area,
    // not buildPage's window, owns the page here.
    auto scroll = std::make_unique<QScrollArea>();
    scroll->setWidgetResizable(true);
    page = new DictionaryPage(f->context(), *state);
    scroll->setWidget(page);
    scroll->resize(531, 300);
    scroll->show();
    QApplication::setActiveWindow(scroll.get());
    QVERIFY(QTest::qWaitForWindowActive(scroll.get()));
    DictionaryList* list = page->list();
    // Row 0 starts out of sight, so seeing it after Tab proves that reaching the list scrolls it
    // in.
    QVERIFY(!list->isRowShown(0));

    page->field()->setFocus();
    type(QStringLiteral("Tab"));
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(list->currentRow(), 0);
    QTRY_VERIFY(list->isRowShown(0));
    type(QStringLiteral("End"));
    QCOMPARE(list->currentRow(), 299);
    QTRY_VERIFY(list->isRowShown(299));
    QVERIFY(!list->isRowShown(0));
    // PageDown on the last row stays there.
    type(QStringLiteral("PageDown")); // at the end already
    QCOMPARE(list->currentRow(), 299);
    type(QStringLiteral("Home"));
    type(QStringLiteral("PageDown"));
    // From row 0, PageDown jumps by more than three rows, a page's worth, and that row is scrolled
    // into sight.
    QVERIFY(list->currentRow() > 3);
    QTRY_VERIFY(list->isRowShown(list->currentRow()));
    // The scroll area destroys the page on return, so the member is cleared rather than left
    // pointing at it.
    page = nullptr;
}

// The last word's button takes the list away with the card it is in, from inside the list's own
// mouse event.
void TestDictionaryPage::deletingTheLastWordByClick()
{
    f->settings.setCustomDictionary({"only"});
    buildPage();
    // QPointer turns null when the list is deleted. QTRY allows the deletion to complete after the
    // click handler has returned.
    QPointer<DictionaryList> list = page->list();
    clickDelete(0);
    QCOMPARE(f->settings.customDictionary(), QStringList{});
    QVERIFY(page->showsEmptyState());
    QTRY_VERIFY(!list);
}

// What a screen reader is given: a list named as its heading, a row per word named by the word,
// each with a button named "Delete" that can be pressed; rows out of sight say so.
void TestDictionaryPage::screenReadersSeeRowsAndButtons()
{
    f->settings.setCustomDictionary({"声笺", "<b>x</b>", "API key"});
    buildPage();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->list());
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("已添加"));
    QVERIFY(list->state().focusable);
    QCOMPARE(list->childCount(), 3);

    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), i);
        // Asking for the same child twice gives the same interface pointer, so a screen reader
        // sees one stable object per row.
        QCOMPARE(list->child(i), row); // one identity per row
        QVERIFY(!row->state().invisible);
        // The row's accessible rect is its row rect in global screen coordinates.
        QCOMPARE(row->rect(), QRect(page->list()->mapToGlobal(page->list()->rowRect(i).topLeft()),
                                    page->list()->rowRect(i).size()));
        names << row->text(QAccessible::Name);
        QCOMPARE(row->childCount(), 1);
        QAccessibleInterface* button = row->child(0);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), loc(QStringLiteral("Delete")));
        QCOMPARE(button->parent(), row);
        QCOMPARE(row->indexOfChild(button), 0);
        QVERIFY(button->actionInterface());
        QCOMPARE(button->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        // Hit testing at the centres finds the row within the list and the button within the row.
        QCOMPARE(list->childAt(row->rect().center().x(), row->rect().center().y()), row);
        QCOMPARE(row->childAt(button->rect().center().x(), button->rect().center().y()), button);
    }
    QCOMPARE(names, (QStringList{"声笺", "<b>x</b>", "API key"}));

    // The keyboard's row is the focused one.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    page->list()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(page->list()->hasFocus());
    type(QStringLiteral("Down"));
    // After Down, the accessible focus child is row 1 and only it reports the focused state.
    QCOMPARE(list->focusChild(), list->child(1));
    QVERIFY(list->child(1)->state().focused);
    QVERIFY(!list->child(0)->state().focused);

    // After a deletion the rows say what they now hold, and a row that is gone is gone.
    f->settings.setCustomDictionary({"API key"});
    QCOMPARE(list->childCount(), 1);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("API key"));
    QVERIFY(!list->child(1));
}

void TestDictionaryPage::screenReaderPressDeletes()
{
    f->settings.setCustomDictionary({"a", "b", "c"});
    DashboardFixture::flush();
    f->pushes = 0;
    buildPage();
    // Reaches the button through the interfaces, as a screen reader would: row 1 ("b"), then its
    // only child.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(page->list())->child(1)->child(0);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    DashboardFixture::flush();
    // The press removes "b" with exactly one push, like a mouse click on the button.
    QCOMPARE(f->settings.customDictionary(), (QStringList{"a", "c"}));
    QCOMPARE(f->pushes, 1);
}

QTEST_MAIN(TestDictionaryPage)
#include "tst_dictionary_page.moc"
