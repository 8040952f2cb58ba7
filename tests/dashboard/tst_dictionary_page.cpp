#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/DictionaryRow.h"
#include "dashboard/SettingsCardDivider.h"
#include "dashboard/StatusPill.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// The dictionary page: the word list's trimming, duplicate and deletion rules, one whole-list
// assignment (one push request) per change, and words shown as they are.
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
    void aPulledListShowsWithoutPush();
    void typedTextBelongsToTheWindow();

private:
    void buildPage();
    QList<DictionaryRow*> rows() const { return page->findChildren<DictionaryRow*>(); }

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
    QCOMPARE(rows().size(), 3);
    QTest::mouseClick(rows().at(0)->deleteButton(), Qt::LeftButton);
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
    QVERIFY(rows().isEmpty());

    page->field()->setText(QStringLiteral("声笺"));
    page->addWord();
    QCOMPARE(page->countPill()->text(), QStringLiteral("1 个词"));
    QVERIFY(!page->showsEmptyState());
    QCOMPARE(rows().size(), 1);
    QVERIFY(page->findChildren<DictionaryRow*>()
                .first()
                ->parentWidget()
                ->findChildren<SettingsCardDivider*>()
                .isEmpty());

    for (const QString& word : {QStringLiteral("张三"), QStringLiteral("API key")}) {
        page->field()->setText(word);
        page->addWord();
    }
    finishAnimations(window.get());
    QCOMPARE(page->shownWords(), (QStringList{"声笺", "张三", "API key"}));
    // Rows top to bottom in the order added, a divider between each two.
    QList<DictionaryRow*> shown = rows();
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    QCOMPARE(shown.at(2)->word(), QStringLiteral("API key"));
    QCOMPARE(shown.first()->parentWidget()->findChildren<SettingsCardDivider*>().size(), 2);
    QCOMPARE(page->countPill()->text(), QStringLiteral("3 个词"));

    f->settings.setCustomDictionary({});
    QVERIFY(page->showsEmptyState());
}

void TestDictionaryPage::wordsAreShownAsText()
{
    f->settings.setCustomDictionary({"<b>x</b>", "<img src=\"https://x/y.png\">"});
    buildPage();
    QStringList texts;
    for (DictionaryRow* row : rows()) {
        auto* label = row->findChild<QLabel*>("word");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    QCOMPARE(texts, (QStringList{"<b>x</b>", "<img src=\"https://x/y.png\">"}));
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
