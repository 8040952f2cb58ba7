/*
 * Builds SettingsPage inside a plain window over a DashboardFixture and a DashboardState created
 * fresh in init for each test, then checks it against the fixture's settings and fakes.
 * pushesAfterFlush flushes pending work and returns the fixture's push count. The tests expect
 * that count to stay put when values come in through applyRemote or when the page is built, and to
 * grow by one for each user action. Other cases cover the four section titles, the target-language
 * picker, the floating-window details card that exists only while the window is on, permission
 * rows that show a button or fallback words, and the notes on the four shortcut rows.
 */
#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/PermissionRow.h"
#include "dashboard/SettingsPage.h"
#include "dashboard/SettingsSection.h"
#include "dashboard/SettingsSwitch.h"
#include "dashboard/ShortcutRecorderRow.h"
#include "dashboard/SwitchButton.h"
#include "dashboard/TargetLanguagePicker.h"
#include "foundation/Theme.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsCard.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using Pane = SystemSettingsOpener::Pane;
using Position = FloatingWindowPosition;
using Keys = std::optional<InputMethodKeys::Keys>;
using Combos = QList<QPair<quint32, quint32>>;
using Panes = QSet<SystemSettingsOpener::Pane>;

// Registered so these types can be QTest data columns.
Q_DECLARE_METATYPE(Keys)
Q_DECLARE_METATYPE(Panes)
Q_DECLARE_METATYPE(Combos)

// The settings page: every control shows its preference and writes it only when the user acts.
class TestSettingsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void fourSectionsInOrder();
    void showingAndFollowingValuesWritesNothing();
    void storedLanguageOutsideTheListShowsAsItself();
    void choosingALanguageStoresItsName();
    void switchesWriteWhenClicked();
    void floatingDetailsOnlyWhileTheWindowIsOn();
    void permissionButtonsOpenTheirSettings();
    void permissionRowsWithoutSettingsSayWhatToDo_data();
    void permissionRowsWithoutSettingsSayWhatToDo();
    void shortcutRowsTellWhatTheirShortcutsTake_data();
    void shortcutRowsTellWhatTheirShortcutsTake();

private:
    void buildPage();
    // Reads the push count only after DashboardFixture::flush has run, so a write sent on a later
    // turn is already counted.
    int pushesAfterFlush()
    {
        DashboardFixture::flush();
        return f->pushes;
    }

    // page is reparented to window by the layout and is deleted when window is reset.
    std::unique_ptr<DashboardFixture> f;
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<QWidget> window;
    SettingsPage* page = nullptr;
};

void TestSettingsPage::init()
{
    f = std::make_unique<DashboardFixture>();
    state = std::make_unique<DashboardState>(true);
}

void TestSettingsPage::cleanup()
{
    // The window, and with it the page, goes first, before the state and fixture the page was
    // built on.
    window.reset();
    state.reset();
    f.reset();
}

void TestSettingsPage::buildPage()
{
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    page = new SettingsPage(f->context(), *state);
    layout->addWidget(page);
    window->resize(531, 1100);
    window->show();
    // Waiting for exposure makes isVisible and mouse clicks on the page's controls meaningful.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestSettingsPage::fourSectionsInOrder()
{
    buildPage();
    QStringList titles;
    // Only direct children are taken, in child order, which is the order the sections were added.
    for (SettingsSection* section : page->findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly))
        titles << section->title();
    QCOMPARE(titles, (QStringList{"Shortcuts", "AI 设置", "Floating Window", "Permissions"}));
    // The shortcut tests below rely on these four rows.
    QCOMPARE(page->shortcutRows().size(), 4);
}

void TestSettingsPage::showingAndFollowingValuesWritesNothing()
{
    // Writes inside applyRemote come from the account: they change settings, and the push count
    // stays at zero before and after the page exists.
    f->settings.applyRemote([&] {
        f->settings.setTranslateTargetLanguage(QStringLiteral("Japanese"));
        f->settings.setEnhancementEnabled(false);
        f->settings.setFloatingWindowPosition(Position::topLeft);
    });
    QCOMPARE(pushesAfterFlush(), 0);
    buildPage();
    QCOMPARE(pushesAfterFlush(), 0);
    QCOMPARE(page->languagePicker()->currentText(), QStringLiteral("Japanese"));
    QVERIFY(!page->enhancementSwitch()->isChecked());
    // Segments run Top Right, Bottom Right, Top Left, Bottom Left, Bottom Center, so topLeft is
    // index 2 and bottomCenter index 4.
    QCOMPARE(page->positionPicker()->selected(), 2);

    // A pull from the account while the page is shown: shown, not pushed back.
    f->settings.applyRemote([&] {
        f->settings.setTranslateTargetLanguage(QStringLiteral("Korean"));
        f->settings.setEnhancementEnabled(true);
        f->settings.setFloatingWindowPosition(Position::bottomCenter);
        f->settings.setPreviewBeforeInsert(true);
        f->settings.setCustomDictionary({QStringLiteral("声笺")});
    });
    QCOMPARE(page->languagePicker()->currentText(), QStringLiteral("Korean"));
    QVERIFY(page->enhancementSwitch()->isChecked());
    QCOMPARE(page->positionPicker()->selected(), 4);
    QVERIFY(page->previewSwitch()->isChecked());
    // Switching the floating window off removes the details card entirely; switching it on
    // rebuilds the card with position 4 still selected.
    f->settings.applyRemote([&] { f->settings.setShowFloatingWindow(false); });
    QVERIFY(!page->floatingSwitch()->isChecked());
    QVERIFY(!page->floatingDetailsCard());
    f->settings.applyRemote([&] { f->settings.setShowFloatingWindow(true); });
    QCOMPARE(page->positionPicker()->selected(), 4);
    QCOMPARE(pushesAfterFlush(), 0);
    QCOMPARE(f->settings.translateTargetLanguage(), QStringLiteral("Korean"));
}

void TestSettingsPage::storedLanguageOutsideTheListShowsAsItself()
{
    // Italian is outside the fixed list of ten, yet the picker shows it and nothing is rewritten
    // or pushed; the stored default keeps the same name.
    f->settings.applyRemote([&] { f->settings.setTranslateTargetLanguage(QStringLiteral("Italian")); });
    buildPage();
    TargetLanguagePicker* picker = page->languagePicker();
    QCOMPARE(picker->currentText(), QStringLiteral("Italian"));
    QCOMPARE(pushesAfterFlush(), 0);
    QCOMPARE(f->settings.translateTargetLanguage(), QStringLiteral("Italian"));
    QCOMPARE(f->defaults.stringValue(Settings::translateTargetLanguageKey), QStringLiteral("Italian"));

    // Picking it again changes nothing.
    Q_EMIT picker->activated(picker->currentIndex());
    QCOMPARE(pushesAfterFlush(), 0);

    // Markup from the account is a name like any other.
    f->settings.applyRemote([&] { f->settings.setTranslateTargetLanguage(QStringLiteral("<b>x</b>")); });
    QCOMPARE(picker->currentText(), QStringLiteral("<b>x</b>"));
    QCOMPARE(f->settings.translateTargetLanguage(), QStringLiteral("<b>x</b>"));
}

void TestSettingsPage::choosingALanguageStoresItsName()
{
    f->settings.applyRemote([&] { f->settings.setTranslateTargetLanguage(QStringLiteral("Italian")); });
    buildPage();
    TargetLanguagePicker* picker = page->languagePicker();
    // Choosing Portuguese stores its name and pushes once; the extra Italian entry then drops out
    // of the list.
    Q_EMIT picker->activated(picker->findText(QStringLiteral("Portuguese")));
    QCOMPARE(f->settings.translateTargetLanguage(), QStringLiteral("Portuguese"));
    QCOMPARE(pushesAfterFlush(), 1);
    // The list is the fixed ten again.
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    QCOMPARE(items, (QStringList{"English", "Chinese", "Japanese", "Korean", "Spanish", "French", "German",
                                 "Russian", "Portuguese", "Arabic"}));
}

void TestSettingsPage::switchesWriteWhenClicked()
{
    buildPage();
    // Each click flips one stored value and adds exactly one push: enhancement goes off, preview
    // goes on, and the first segment selects topRight.
    QTest::mouseClick(page->enhancementSwitch()->button(), Qt::LeftButton);
    QCOMPARE(f->settings.enhancementEnabled(), false);
    QCOMPARE(pushesAfterFlush(), 1);
    QTest::mouseClick(page->previewSwitch()->button(), Qt::LeftButton);
    QCOMPARE(f->settings.previewBeforeInsert(), true);
    QCOMPARE(pushesAfterFlush(), 2);
    QTest::mouseClick(page->positionPicker()->segments().at(0), Qt::LeftButton);
    QCOMPARE(f->settings.floatingWindowPosition(), Position::topRight);
    QCOMPARE(pushesAfterFlush(), 3);
}

void TestSettingsPage::floatingDetailsOnlyWhileTheWindowIsOn()
{
    // These writes happen before the page without applyRemote, so before is taken after building
    // and the later counts are relative to it.
    f->settings.setFloatingWindowPosition(Position::bottomLeft);
    f->settings.setPreviewBeforeInsert(true);
    buildPage();
    const int before = pushesAfterFlush();
    QVERIFY(page->floatingDetailsCard());
    QStringList labels;
    for (QAbstractButton* segment : page->positionPicker()->segments())
        labels << segment->text();
    QCOMPARE(labels, (QStringList{"Top Right", "Bottom Right", "Top Left", "Bottom Left", "Bottom Center"}));

    // Switching the window off removes the card and pushes once; switching it back on rebuilds the
    // card with Bottom Left at index 3, preview still checked and the stored position unchanged.
    QTest::mouseClick(page->floatingSwitch()->button(), Qt::LeftButton);
    QVERIFY(!f->settings.showFloatingWindow());
    QVERIFY(!page->floatingDetailsCard());
    QCOMPARE(pushesAfterFlush(), before + 1);

    QTest::mouseClick(page->floatingSwitch()->button(), Qt::LeftButton);
    QVERIFY(page->floatingDetailsCard());
    QVERIFY(page->floatingDetailsCard()->isVisible());
    QCOMPARE(page->positionPicker()->selected(), 3);
    QVERIFY(page->previewSwitch()->isChecked());
    QCOMPARE(f->settings.floatingWindowPosition(), Position::bottomLeft);
    QCOMPARE(pushesAfterFlush(), before + 2);
}

void TestSettingsPage::permissionButtonsOpenTheirSettings()
{
    buildPage();
    // The rows are found by object name, and each button opens its pane, recorded in click order.
    QTest::mouseClick(page->findChild<PermissionRow*>("microphonePermission")->button(), Qt::LeftButton);
    QTest::mouseClick(page->findChild<PermissionRow*>("accessibilityPermission")->button(), Qt::LeftButton);
    QCOMPARE(f->systemSettings.opened, (QList<Pane>{Pane::microphone, Pane::accessibility}));
}

void TestSettingsPage::permissionRowsWithoutSettingsSayWhatToDo_data()
{
    QTest::addColumn<Panes>("unavailable"); // what the desktop cannot open
    QTest::addColumn<QString>("microphoneInstead");
    QTest::addColumn<QString>("accessibilityInstead");
    QTest::addColumn<QList<Pane>>("opened"); // after pressing every button shown
    const QString sound = QStringLiteral(
        "Choose the microphone in your desktop's sound settings or volume control (such as pavucontrol).");
    const QString extensions = QStringLiteral(
        "Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting turns them on. "
        "Where they are missing, start an X11 session that offers both.");
    QTest::newRow("both open") << Panes{} << QString() << QString()
                               << QList<Pane>{Pane::microphone, Pane::accessibility};
    // With the microphone and sound input panes unavailable, the microphone row shows the
    // sound-settings words instead of its button.
    QTest::newRow("no sound settings") << Panes{Pane::microphone, Pane::soundInput} << sound << QString()
                                       << QList<Pane>{Pane::accessibility};
    // Xfce without its accessibility settings, openbox and the like.
    QTest::newRow("no accessibility settings")
        << Panes{Pane::accessibility} << QString() << extensions << QList<Pane>{Pane::microphone};
    // With every pane unavailable neither button is shown, so nothing opens.
    QTest::newRow("nothing opens") << Panes{Pane::accessibility, Pane::microphone, Pane::soundInput,
                                            Pane::keyboard}
                                   << sound << extensions << QList<Pane>{};
}

void TestSettingsPage::permissionRowsWithoutSettingsSayWhatToDo()
{
    QFETCH(Panes, unavailable);
    QFETCH(QString, microphoneInstead);
    QFETCH(QString, accessibilityInstead);
    QFETCH(QList<Pane>, opened);

    // Unavailable panes are set before the page is built, so each row chooses between its button
    // and its words at construction.
    f->systemSettings.unavailable = unavailable;
    buildPage();
    const QList<std::pair<PermissionRow*, QString>> rows{
        {page->findChild<PermissionRow*>("microphonePermission"), microphoneInstead},
        {page->findChild<PermissionRow*>("accessibilityPermission"), accessibilityInstead}};
    for (const auto& [row, instead] : rows) {
        QCOMPARE(row->insteadText(), instead);
        // Either the button or the words, never both and never neither.
        QCOMPARE(row->button()->isVisible(), instead.isEmpty());
    }
    // Only shown buttons are pressed, so opened lists the panes still available in row order.
    for (const auto& [row, instead] : rows) {
        if (row->button()->isVisible())
            QTest::mouseClick(row->button(), Qt::LeftButton);
    }
    QCOMPARE(f->systemSettings.opened, opened);
}

void TestSettingsPage::shortcutRowsTellWhatTheirShortcutsTake_data()
{
    QTest::addColumn<Keys>("inputMethod");
    QTest::addColumn<Combos>("heldElsewhere"); // before the program started
    QTest::addColumn<QStringList>("notes");    // per row, empty: none
    QTest::addColumn<QList<bool>>("warnings");
    const QString way = QStringLiteral("\nClick the key to choose another one.");
    const QString inputMethodUses =
        QStringLiteral("Your input method uses this key too, and does not get it while Talvori runs: ");
    QTest::newRow("nothing taken") << Keys{} << Combos{} << QStringList{"", "", "", ""}
                                   << QList<bool>{false, false, false, false};
    // The input method's default keys collide with the third and fourth rows' shortcuts; their
    // notes name the key and its use, without the warning colour.
    QTest::newRow("beside fcitx5") << Keys{FakeInputMethodKeys::fcitx5Defaults()} << Combos{}
                                   << QStringList{"", "",
                                                  inputMethodUses +
                                                      "Ctrl + Space (fcitx5, switching input methods)" + way,
                                                  inputMethodUses + "Ctrl + ; (fcitx5, clipboard)" + way}
                                   << QList<bool>{false, false, false, false};
    // A combination refused when hot keys are registered gives the fourth row a note in the
    // warning colour.
    QTest::newRow("Ctrl + ; held by another program")
        << Keys{} << Combos{{41, 0x40000}}
        << QStringList{"", "", "",
                       "Another program already uses this key combination, so this shortcut does nothing: "
                       "Ctrl + ;" +
                           way}
        << QList<bool>{false, false, false, true};
}

// Each shortcut row says what its shortcut takes from the input method, or that it does nothing
// because another program holds it, and how to change that; the note follows the registration.
void TestSettingsPage::shortcutRowsTellWhatTheirShortcutsTake()
{
    QFETCH(Keys, inputMethod);
    QFETCH(Combos, heldElsewhere);
    QFETCH(QStringList, notes);
    QFETCH(QList<bool>, warnings);
    // Input-method keys and refused combinations are in place before setupMonitors, so the
    // registration sees them and the page built afterwards shows the result.
    f->inputMethod.keys = inputMethod;
    for (const auto& combo : heldElsewhere)
        f->hotKeys.refused.insert(combo);
    f->hotkeyManager.setupMonitors();
    buildPage();
    for (int i = 0; i < 4; ++i) {
        ShortcutRecorderRow* row = page->shortcutRows().at(i);
        // note() is an optional; an empty expected string means no note, and the label is then
        // hidden.
        QCOMPARE(row->note().value_or(QString()), notes.at(i));
        auto* label = row->findChild<QWidget*>(QStringLiteral("shortcutNote"));
        QCOMPARE(label->isVisible(), !notes.at(i).isEmpty());
        // The colour is compared only on rows with a note, where status red marks a warning.
        if (row->note())
            QCOMPARE(label->palette().color(QPalette::WindowText) == Theme::statusRed(), warnings.at(i));
    }

    // The other program lets go: at the next registration the note goes.
    f->hotKeys.refused.clear();
    f->hotkeyManager.setupMonitors();
    // Shortcuts changed to ones that take nothing: their notes go at once.
    f->settings.setAiRewriteShortcut({49, 0x40000 | 0x80000, false, false});
    f->settings.setChatShortcut({41, 0x40000 | 0x80000, false, false});
    // All four rows are checked, so both the refusal note and the input-method notes must be gone.
    for (ShortcutRecorderRow* row : page->shortcutRows())
        QVERIFY2(!row->note(), qPrintable(row->note().value_or(QString())));
}

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
