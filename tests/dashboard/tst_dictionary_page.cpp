#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryList.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/DictionaryRow.h"
#include "dashboard/RowInsertAnimation.h"
#include "dashboard/StatusPill.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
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

    void trimSpacesAndTabs_data();
    void trimSpacesAndTabs();
    void addingWords_data();
    void addingWords();
    void deletingRemovesEveryEqualWord();
    void listShowsCountRowsAndEmptyState();
    void wordsAreShownAsText();
    void wordsFitTheirRow_data();
    void wordsFitTheirRow();
    void hoverAndDeleteButton();
    void newRowsComeIn();
    void aPulledListShowsWithoutPush();
    void typedTextBelongsToTheWindow();

private:
    void buildPage();
    int rowCount() const { return page->list() ? page->list()->rowCount() : 0; }
    void clickDelete(int row)
    {
        QTest::mouseClick(page->list(), Qt::LeftButton, {}, page->list()->deleteButtonRect(row).center());
    }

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
    window->resize(531, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestDictionaryPage::trimSpacesAndTabs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("spaces and a tab") << "  声笺\t"
                                      << "声笺";
    QTest::newRow("ideographic spaces") << QString::fromUtf8("\u3000声笺\u3000") << "声笺";
    QTest::newRow("no-break spaces") << QString::fromUtf8("\u00A0API key\u00A0") << "API key";
    QTest::newRow("inner spaces stay") << " a  b "
                                       << "a  b";
    QTest::newRow("line breaks are no spaces") << "\nx\n"
                                               << "\nx\n";
    QTest::newRow("blank") << " \t\u3000 "
                           << "";
}

void TestDictionaryPage::trimSpacesAndTabs()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(DictionaryPage::trimSpacesAndTabs(text), trimmed);
}

void TestDictionaryPage::addingWords_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<bool>("buttonEnabled"); // before adding

    QTest::newRow("trimmed, by Return")
        << QStringList{} << "  声笺\t" << true << QStringList{"声笺"} << "" << true;
    QTest::newRow("by the button, at the end")
        << QStringList{"a"} << "b" << false << QStringList{"a", "b"} << "" << true;
    QTest::newRow("ideographic spaces") << QStringList{} << QString::fromUtf8("\u3000声笺\u3000") << true
                                        << QStringList{"声笺"} << "" << true;
    QTest::newRow("duplicate: nothing, the text stays")
        << QStringList{"声笺"} << "声笺" << true << QStringList{"声笺"} << "声笺" << true;
    QTest::newRow("duplicate after trimming")
        << QStringList{"声笺"} << " 声笺 " << false << QStringList{"声笺"} << " 声笺 " << true;
    QTest::newRow("other letter case is another word")
        << QStringList{"api"} << "API" << true << QStringList{"api", "API"} << "" << true;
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

    f->settings.setCustomDictionary(before);
    DashboardFixture::flush();
    f->pushes = 0;
    buildPage();
    page->field()->setFocus();
    page->field()->insert(typed); // as typed or pasted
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
    QCOMPARE(f->pushes, after == before ? 0 : 1);
    QCOMPARE(page->shownWords(), after);
}

void TestDictionaryPage::deletingRemovesEveryEqualWord()
{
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

void TestDictionaryPage::listShowsCountRowsAndEmptyState()
{
    buildPage();
    QCOMPARE(page->countPill()->text(), QStringLiteral("0 个词"));
    QVERIFY(page->showsEmptyState());
    QCOMPARE(rowCount(), 0);

    page->field()->setText(QStringLiteral("声笺"));
    page->addWord();
    QCOMPARE(page->countPill()->text(), QStringLiteral("1 个词"));
    QVERIFY(!page->showsEmptyState());
    QCOMPARE(rowCount(), 1);
    // One row, no divider under it.
    DashboardFixture::flush(); // the new card's layout
    QCOMPARE(page->list()->height(), DictionaryRow::height());

    for (const QString& word : {QStringLiteral("张三"), QStringLiteral("API key")}) {
        page->field()->setText(word);
        page->addWord();
    }
    finishAnimations(window.get());
    QCOMPARE(page->shownWords(), (QStringList{"声笺", "张三", "API key"}));
    // Rows top to bottom in the order added, a divider between each two.
    QCOMPARE(page->list()->rowAt(page->list()->rowRect(2).center()), 2);
    QCOMPARE(page->list()->shownText(2), QStringLiteral("API key"));
    QCOMPARE(page->list()->height(), 3 * DictionaryRow::height() + 2);
    QCOMPARE(page->countPill()->text(), QStringLiteral("3 个词"));

    f->settings.setCustomDictionary({});
    QVERIFY(page->showsEmptyState());
    QVERIFY(!page->list());
}

void TestDictionaryPage::wordsAreShownAsText()
{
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
    QTest::newRow("100 KiB") << QString(100 * 1024, QLatin1Char('x')) << true << Qt::LeftToRight;
    QTest::newRow("long, of wide characters") << QString(5000, QChar(0x58F0)) << true << Qt::LeftToRight;
    QTest::newRow("right to left") << QStringLiteral("שלום עולם") << false << Qt::RightToLeft;
    QTest::newRow("right to left, long")
        << QStringLiteral("שלום עולם ").repeated(2000) << true << Qt::RightToLeft;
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
    QVERIFY(page->minimumSizeHint().width() < 531);

    const QString shown = page->list()->shownText(1);
    QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
    const QRect wordRect = DictionaryRow::wordRect(page->list()->rowRect(1));
    QVERIFY(QFontMetrics(DictionaryRow::font()).horizontalAdvance(shown) <= wordRect.width());
    if (!cut)
        QCOMPARE(shown, QString(word).replace(QLatin1Char('\n'), QLatin1Char(' ')));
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
    QTRY_COMPARE(list->hoveredRow(), 1);
    // A click on the row beside its button deletes nothing.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center());
    QTest::mouseMove(list, list->deleteButtonRect(1).center());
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
    QVERIFY(list->findChildren<QAbstractAnimation*>().first()->state() != QAbstractAnimation::Running);

    for (int i = 10; i < 40; ++i)
        words << QString::number(i);
    f->settings.setCustomDictionary(words);
    auto* animation = list->findChildren<QAbstractAnimation*>().first();
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    animation->setCurrentTime(int(RowInsertAnimation::delay(10).count() + 140));
    QCOMPARE(list->insertProgress(9), 1.0);
    QVERIFY(list->insertProgress(10) > 0.5 && list->insertProgress(10) < 1);
    QVERIFY(list->insertProgress(11) < list->insertProgress(10));
    QCOMPARE(animation->totalDuration(),
             int((RowInsertAnimation::delay(30) + RowInsertAnimation::duration).count()));
    finishAnimations(window.get());
    QCOMPARE(list->insertProgress(39), 1.0);
}

void TestDictionaryPage::aPulledListShowsWithoutPush()
{
    buildPage();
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
    window.reset(); // another page is shown
    buildPage();
    QCOMPARE(page->field()->text(), QStringLiteral("半个词"));
    QVERIFY(page->addButton()->isEnabled());
}

QTEST_MAIN(TestDictionaryPage)
#include "tst_dictionary_page.moc"
