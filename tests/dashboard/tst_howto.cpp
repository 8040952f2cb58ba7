/*
 * Checks HowtoPage against a real Settings object over a temporary defaults file. Each page is
 * built once and the settings are then changed beneath it, so its chips and descriptions must
 * follow those changes without a rebuild. The assertions index card 0 as the transcribe card and
 * card 1 as the translation card, and chips() reads the shortcut text of every card in order.
 */
#include "dashboard/HowtoCard.h"
#include "dashboard/HowtoPage.h"
#include "foundation/Settings.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

// The how-to page over real preferences: the key chips and the translation language follow the
// settings as they change, and the replay button opens the wizard.
class TestHowto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chipsShowTheShortcutsAsSetAndFollowChanges();
    void translationLanguageIsFilledInAsStored_data();
    void translationLanguageIsFilledInAsStored();
    void transcribeCardFollowsTheRecordingMode_data();
    void transcribeCardFollowsTheRecordingMode();
    void replayOpensTheWizard();
};

namespace {
// settings takes defaults, which takes a file in dir, so declaration order is construction order.
struct Fixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    Settings settings{defaults};
};

// Shortcut texts of all cards, in the order the page lists them.
QStringList chips(const HowtoPage& page)
{
    QStringList texts;
    for (auto* card : page.cards())
        texts << card->shortcutText();
    return texts;
}
} // namespace

// Applies the Windows defaults first, so the first comparison sees a known set of four chips.
void TestHowto::chipsShowTheShortcutsAsSetAndFollowChanges()
{
    Fixture f;
    f.settings.applyShortcuts(Settings::KeyboardType::windows,
                              Settings::defaultShortcuts(Settings::KeyboardType::windows));
    HowtoPage page(f.settings);
    QCOMPARE(chips(page), QStringList({"Ctrl", "Ctrl + Caps Lock", "Ctrl + Space", "Ctrl + ;"}));

    // A recorded combination shows whole in one chip; hold-to-talk keeps its prefix.
    f.settings.setTranscribeShortcut(
        {0, ShortcutConfig::controlMask | ShortcutConfig::shiftMask, false, false});
    // A chat shortcut held to talk is shown with a hold prefix, while the transcribe combination
    // becomes a single chip.
    f.settings.setChatShortcut({ShortcutConfig::optionKey, 0, true, true});
    QCOMPARE(chips(page), QStringList({"Ctrl + Shift + A", "Ctrl + Caps Lock", "Ctrl + Space", "按住 Alt"}));
    // Every label on the page, chips included, must render its text as plain text.
    for (auto* label : page.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

// The stored language goes into the description literally: empty stays empty, a "%@" inside it is
// not substituted again, and markup is kept as typed.
void TestHowto::translationLanguageIsFilledInAsStored_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("description");
    QTest::newRow("English")
        << "English"
        << "按下说话，转写完自动翻译成「English」插入到光标处。目标语言可在「设置」里换。";
    QTest::newRow("empty") << ""
                           << "按下说话，转写完自动翻译成「」插入到光标处。目标语言可在「设置」里换。";
    QTest::newRow("placeholder inside")
        << "%@"
        << "按下说话，转写完自动翻译成「%@」插入到光标处。目标语言可在「设置」里换。";
    QTest::newRow("markup")
        << "<b>Klingon</b>"
        << "按下说话，转写完自动翻译成「<b>Klingon</b>」插入到光标处。目标语言可在「设置」里换。";
}

void TestHowto::translationLanguageIsFilledInAsStored()
{
    QFETCH(QString, language);
    QFETCH(QString, description);
    Fixture f;
    HowtoPage page(f.settings);
    // Before any change the card shows the description for "English".
    QCOMPARE(page.cards()[1]->descriptionText(), HowtoPage::translateDescription("English"));
    // A pull from the service changes it while the page is shown.
    f.settings.applyRemote([&] { f.settings.setTranslateTargetLanguage(language); });
    QCOMPARE(page.cards()[1]->descriptionText(), description);
}

void TestHowto::transcribeCardFollowsTheRecordingMode_data()
{
    QTest::addColumn<ShortcutConfig>("transcribe");
    QTest::addColumn<QString>("description");
    const QString press =
        QStringLiteral("按一下开始说话，再按一下结束，AI 自动整理成带标点的文字，直接出现在光标处。");
    // Only the push-to-talk row, the one whose last field is true with a single key, gets the
    // press-and-release text; a tap and a combination both get the press-twice text.
    QTest::newRow("push-to-talk") << ShortcutConfig{ShortcutConfig::optionKey, 0, true, true}
                                  << "按下说话，松开后 AI 自动整理成带标点的文字，直接出现在光标处。";
    QTest::newRow("tap") << ShortcutConfig{ShortcutConfig::optionKey, 0, true, false} << press;
    QTest::newRow("combination") << ShortcutConfig{0, ShortcutConfig::controlMask, false, true} << press;
}

void TestHowto::transcribeCardFollowsTheRecordingMode()
{
    QFETCH(ShortcutConfig, transcribe);
    QFETCH(QString, description);
    Fixture f;
    // The default: a tap to start and another to stop.
    f.settings.applyShortcuts(Settings::KeyboardType::windows,
                              Settings::defaultShortcuts(Settings::KeyboardType::windows));
    HowtoPage page(f.settings);
    // After the defaults are applied, the transcribe card matches the description for {59, 0,
    // true, false}, which must not mention releasing the key.
    QCOMPARE(page.cards()[0]->descriptionText(), HowtoPage::transcribeDescription({59, 0, true, false}));
    QVERIFY(!page.cards()[0]->descriptionText().contains(QStringLiteral("松开")));
    f.settings.setTranscribeShortcut(transcribe);
    QCOMPARE(page.cards()[0]->descriptionText(), description);
}

void TestHowto::replayOpensTheWizard()
{
    Fixture f;
    int opened = 0;
    HowtoPage page(f.settings);
    // Counts the page's wizard requests; one click must give exactly one.
    QObject::connect(&page, &HowtoPage::wizardRequested, &page, [&] { ++opened; });
    page.show();
    QTest::mouseClick(page.replayButton(), Qt::LeftButton);
    QCOMPARE(opened, 1);
}

QTEST_MAIN(TestHowto)
#include "tst_howto.moc"
