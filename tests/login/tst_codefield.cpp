/*
 * Tests SegmentedNumberField, a widget that keeps a fixed-length string of ASCII digits in a
 * hidden QLineEdit and draws it as a row of boxes. The static helpers filterDigits, gapAfter and
 * rowWidth are checked through data rows. The other tests build a Host window and drive the line
 * edit with key, paste and input-method events. They then read text(), caretIndex() and the
 * textChanged and submitted signals. The field is given a ManualClock, so its timed focus checks
 * run only when a test advances that clock. Drawing is checked by sampling pixel colours from
 * grab().
 */
#include "ManualClock.h"
#include "foundation/Theme.h"
#include "login/SegmentedNumberField.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// A window holding one field and one ordinary line edit that can take the focus away from it.
struct Host {
    // Declared before window, so it is built first and destroyed last; the field is constructed
    // with it and must not outlive it.
    ManualClock clock;
    QWidget window;
    // Both widgets are children of window and are deleted with it; these pointers are not owners.
    QLineEdit* other;
    SegmentedNumberField* field;

    // groups defaults to empty, which gives evenly spaced boxes. The width of 460 leaves room for
    // an eleven-box row of 428 px.
    Host(int length, QList<int> groups = {}, int width = 460)
    {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        field = new SegmentedNumberField(clock, length, std::move(groups), &window);
        layout->addWidget(other);
        layout->addWidget(field);
        window.resize(width, 120);
    }
    void show()
    {
        window.show();
        // QVERIFY inside this helper records a failure but returns only from show(); the calling
        // test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Handles events queued by showing the window before the test starts typing.
        QCoreApplication::processEvents();
    }
    QLineEdit* edit() const { return field->lineEdit(); }
};

// Sums the absolute differences of the three colour channels and ignores alpha. For example,
// (167,139,250) against (160,139,240) gives 7 + 0 + 10 = 17, which is within the default 40.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <=
           tolerance;
}

} // namespace

class TestCodeField : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filterKeepsAsciiDigitsUpToLength_data();
    void filterKeepsAsciiDigitsUpToLength();
    void gapsSeparateGroupsOnly_data();
    void gapsSeparateGroupsOnly();
    void typingKeepsDigitsAndDropsTheRest();
    void keystrokeIntoFullFieldSubmitsAgain();
    void backspaceRemovesLastDigit();
    void inputGoesAfterTheLastDigit();
    void pasteIsFilteredAndCut_data();
    void pasteIsFilteredAndCut();
    void inputMethodCommitIsFiltered();
    void textSetFromOutsideIsShownAndCopied();
    void boxesDrawCaretAndDigits();
    void keepsTheKeyboard();
    void clickOnABoxReachesTheLineEdit();
    void nothingTicksWhileItWaits();
};

// Each row gives raw input, a maximum length and the result: only '0' to '9' are kept, in order,
// cut at the maximum. Full-width, Arabic-Indic and mathematical digits are dropped even though
// Unicode counts them as digits. The 𝟏 is a surrogate pair, and neither of its halves is kept.
void TestCodeField::filterKeepsAsciiDigitsUpToLength_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "123" << 6 << "123";
    QTest::newRow("empty") << "" << 6 << "";
    QTest::newRow("letters and signs") << "a1 b-2.c+3" << 6 << "123";
    QTest::newRow("alternating, cut") << "a1b2c3d4e5f6g7" << 6 << "123456";
    // The 13 digits 8613800138000 are cut to 11. filterDigits does not strip the country code, so
    // the leading 86 stays and the tail is lost.
    QTest::newRow("country code kept, tail cut") << "+86 138-0013-8000" << 11 << "86138001380";
    QTest::newRow("full-width digits") << QString::fromUtf8("１２3") << 6 << "3";
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("٣٤5") << 6 << "5";
    QTest::newRow("digits outside the BMP") << QString::fromUtf8("𝟏7") << 6 << "7";
    QTest::newRow("line break") << "12\n34" << 6 << "1234";
    QTest::newRow("length one") << "98" << 1 << "9";
}

void TestCodeField::filterKeepsAsciiDigitsUpToLength()
{
    QFETCH(QString, raw);
    QFETCH(int, max);
    QFETCH(QString, expected);
    QCOMPARE(SegmentedNumberField::filterDigits(raw, max), expected);
}

// wideAfter lists the box indices followed by a 14 px gap; every other gap is 6 px. For "mobile
// number": 11 boxes × 32 + 8 × 6 + 2 × 14 = 428. In "last group ignored", the 99 adds no gap, so
// only index 1 gets a wide one.
void TestCodeField::gapsSeparateGroupsOnly_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QList<int>>("wideAfter");
    QTest::addColumn<int>("rowWidth");
    QTest::newRow("mobile number") << 11 << QList<int>{3, 4, 4} << QList<int>{2, 6} << 428;
    QTest::newRow("code") << 6 << QList<int>{} << QList<int>{} << 282;
    QTest::newRow("one group") << 11 << QList<int>{11} << QList<int>{} << 11 * 32 + 10 * 6;
    QTest::newRow("last group ignored") << 6 << QList<int>{2, 99} << QList<int>{1} << 6 * 42 + 14 + 4 * 6;
}

void TestCodeField::gapsSeparateGroupsOnly()
{
    QFETCH(int, length);
    QFETCH(QList<int>, groups);
    QFETCH(QList<int>, wideAfter);
    QFETCH(int, rowWidth);
    // Checks each of the length − 1 gaps between neighbouring boxes.
    for (int i = 0; i < length - 1; ++i)
        QCOMPARE(SegmentedNumberField::gapAfter(i, groups), wideAfter.contains(i) ? 14 : 6);
    QCOMPARE(SegmentedNumberField::rowWidth(length, groups), rowWidth);

    // The drawn boxes follow the same layout, centred in the field.
    ManualClock clock;
    SegmentedNumberField field(clock, length, groups);
    // The field is 40 px wider than the row, so centring leaves 20 px on each side. That is why
    // the first box starts at 20 and the last ends at 20 + rowWidth.
    field.resize(rowWidth + 40, 48);
    QCOMPARE(field.cellRect(0).left(), 20.0);
    QCOMPARE(field.cellRect(length - 1).right(), 20.0 + rowWidth);
    QCOMPARE(field.cellRect(0).height(), 46.0);
    // Boxes are 42 px wide for fewer than ten boxes and 32 px for ten or more.
    QCOMPARE(field.cellRect(0).width(), length < 10 ? 42.0 : 32.0);
}

// Refused keystrokes neither change the text nor emit textChanged, so the count of 2 comes from
// "1" and "2" alone. The caret stays on box 2, the first empty one.
void TestCodeField::typingKeepsDigitsAndDropsTheRest()
{
    Host host(6);
    host.show();
    QSignalSpy changed(host.field, &SegmentedNumberField::textChanged);
    QSignalSpy submitted(host.field, &SegmentedNumberField::submitted);

    QTest::keyClicks(host.edit(), "12");
    QCOMPARE(host.field->text(), "12");
    QTest::keyClicks(host.edit(), "a ");
    // A key event with no key code, carrying only a full-width digit as its text, as some keyboard
    // layouts produce.
    QTest::sendKeyEvent(QTest::Click, host.edit(), Qt::Key_unknown, QString::fromUtf8("４"), {});
    QCOMPARE(host.field->text(), "12");
    QCOMPARE(host.edit()->text(), "12"); // the hidden field is reset to the digits
    QCOMPARE(changed.count(), 2);
    QCOMPARE(host.field->caretIndex(), 2);
    QCOMPARE(submitted.count(), 0);
}

// Once the field is full there is no caret box (index −1). A further keystroke leaves the text as
// it is but emits submitted again.
void TestCodeField::keystrokeIntoFullFieldSubmitsAgain()
{
    Host host(6);
    host.show();
    QSignalSpy submitted(host.field, &SegmentedNumberField::submitted);
    QTest::keyClicks(host.edit(), "12345");
    QCOMPARE(submitted.count(), 0);
    QTest::keyClicks(host.edit(), "6");
    QCOMPARE(submitted.count(), 1);
    QCOMPARE(host.field->caretIndex(), -1);

    QTest::keyClicks(host.edit(), "7");
    QCOMPARE(host.field->text(), "123456");
    QCOMPARE(host.edit()->text(), "123456");
    QCOMPARE(submitted.count(), 2);
}

// Ctrl+A selects everything in the hidden line edit, so the next Backspace empties the field and
// the caret returns to box 0.
void TestCodeField::backspaceRemovesLastDigit()
{
    Host host(6);
    host.show();
    QTest::keyClicks(host.edit(), "123456");
    QTest::keyClick(host.edit(), Qt::Key_Backspace);
    QCOMPARE(host.field->text(), "12345");
    QCOMPARE(host.field->caretIndex(), 5);
    QTest::keyClick(host.edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(host.edit(), Qt::Key_Backspace);
    QCOMPARE(host.field->text(), "");
    QCOMPARE(host.field->caretIndex(), 0);
}

// Left and Home move the hidden line edit's caret to the start; the typed 3 must still land at the
// end.
void TestCodeField::inputGoesAfterTheLastDigit()
{
    // The drawn caret stands after the last digit; moving the hidden caret must not make typed
    // digits land elsewhere.
    Host host(6);
    host.show();
    QTest::keyClicks(host.edit(), "12");
    QTest::keyClick(host.edit(), Qt::Key_Left);
    QTest::keyClick(host.edit(), Qt::Key_Home);
    QTest::keyClicks(host.edit(), "3");
    QCOMPARE(host.field->text(), "123");
}

// submits is the number of submitted emissions expected: one when a paste fills the field, none
// when it falls short.
void TestCodeField::pasteIsFilteredAndCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("submits");
    QTest::newRow("letters between digits") << 6 << "a1b2c3d4e5f6g7"
                                            << "123456" << 1;
    QTest::newRow("number with +86") << 11 << "+86 138-0013-8000"
                                     << "86138001380" << 1;
    QTest::newRow("plain number") << 11 << "13800138000"
                                  << "13800138000" << 1;
    QTest::newRow("too short") << 6 << "12 34"
                               << "1234" << 0;
}

void TestCodeField::pasteIsFilteredAndCut()
{
    QFETCH(int, length);
    QFETCH(QString, clip);
    QFETCH(QString, expected);
    QFETCH(int, submits);
    // Eleven-digit rows use the 3-4-4 grouping the phone number field uses.
    Host host(length, length == 11 ? QList<int>{3, 4, 4} : QList<int>{});
    host.show();
    QSignalSpy submitted(host.field, &SegmentedNumberField::submitted);
    // Writes to the system clipboard; Ctrl+V then makes the line edit paste from it.
    QGuiApplication::clipboard()->setText(clip);
    QTest::keyClick(host.edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(host.field->text(), expected);
    QCOMPARE(host.edit()->text(), expected);
    QCOMPARE(submitted.count(), submits);
}

// Preedit text is not taken. Only ASCII digits of a committed string are kept: "一1２2" adds 12.
// "34567" would make seven digits, so it is cut to six, and filling the field submits once.
void TestCodeField::inputMethodCommitIsFiltered()
{
    Host host(6);
    host.show();
    QSignalSpy submitted(host.field, &SegmentedNumberField::submitted);

    // Composition in progress: nothing is taken yet.
    QInputMethodEvent preedit(QStringLiteral("yi"), {});
    QApplication::sendEvent(host.edit(), &preedit);
    QCOMPARE(host.field->text(), "");

    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("一1２2"));
    QApplication::sendEvent(host.edit(), &commit);
    QCOMPARE(host.field->text(), "12");

    QInputMethodEvent more;
    more.setCommitString(QStringLiteral("34567"));
    QApplication::sendEvent(host.edit(), &more);
    QCOMPARE(host.field->text(), "123456");
    QCOMPARE(submitted.count(), 1);
}

// An outside setText updates the hidden line edit and moves the caret to the first empty box. It
// emits textChanged only when the text differs from what was there.
void TestCodeField::textSetFromOutsideIsShownAndCopied()
{
    Host host(6);
    host.show();
    QTest::keyClicks(host.edit(), "1234");
    QSignalSpy changed(host.field, &SegmentedNumberField::textChanged);
    host.field->setText(QString());
    QCOMPARE(host.field->text(), "");
    QCOMPARE(host.edit()->text(), "");
    QCOMPARE(host.field->caretIndex(), 0);
    QCOMPARE(changed.count(), 1);
    host.field->setText(QString());
    QCOMPARE(changed.count(), 1); // no change, no signal
    QTest::keyClicks(host.edit(), "9");
    QCOMPARE(host.field->text(), "9");
}

// The widget is never shown; grab() still renders it. At 300 × 48 the 282 px row leaves 9 px of
// margin on each side.
void TestCodeField::boxesDrawCaretAndDigits()
{
    ManualClock clock;
    SegmentedNumberField field(clock, 6);
    field.resize(300, 48);

    // Samples the box's left edge at mid-height, where its border is drawn.
    auto edgeColour = [&](const QImage& img, int box) {
        const QRectF r = field.cellRect(box);
        return img.pixelColor(int(r.left()), int(r.center().y()));
    };
    // One pixel left of the box centre: the caret bar in the caret box, plain background in the
    // others.
    auto centreColour = [&](const QImage& img, int box) {
        const QRectF r = field.cellRect(box);
        return img.pixelColor(int(r.center().x()) - 1, int(r.center().y()));
    };
    // Counts pixels with an HSV value below 90, inset 4 px from the box so the border is not
    // counted; drawn digits show up as such dark pixels.
    auto darkPixels = [&](const QImage& img, int box) {
        const QRect r = field.cellRect(box).toRect().adjusted(4, 4, -4, -4);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y).value() < 90;
        return n;
    };

    // Empty: box 0 is the caret box (brand border and bar); the others are plain and empty.
    QImage empty = field.grab().toImage();
    // A tight tolerance (12) checks that the border is brand-coloured. A wide one (60) elsewhere
    // checks that a border is clearly not brand.
    QVERIFY(near(edgeColour(empty, 0), Theme::brand(), 12));
    QVERIFY(centreColour(empty, 0).value() < 180);
    for (int box = 1; box < 6; ++box) {
        QVERIFY2(!near(edgeColour(empty, box), Theme::brand(), 60), qPrintable(QString::number(box)));
        // An empty box without the caret is filled with cardBgAlt, within 3 per channel sum.
        QVERIFY(near(centreColour(empty, box), Theme::cardBgAlt(), 3));
    }

    // Two digits: boxes 0 and 1 show them, box 2 has the caret.
    field.setText(QStringLiteral("47"));
    QImage two = field.grab().toImage();
    QVERIFY(darkPixels(two, 0) > 10);
    QVERIFY(darkPixels(two, 1) > 10);
    QVERIFY(!near(edgeColour(two, 0), Theme::brand(), 60));
    QVERIFY(near(edgeColour(two, 2), Theme::brand(), 12));
    // Box 3 follows the caret box and must have no dark pixels at all.
    QCOMPARE(darkPixels(two, 3), 0);

    // Full: every box has its digit and none has the caret.
    field.setText(QStringLiteral("123456"));
    QImage full = field.grab().toImage();
    for (int box = 0; box < 6; ++box) {
        QVERIFY(darkPixels(full, box) > 10);
        QVERIFY(!near(edgeColour(full, box), Theme::brand(), 60));
    }
}

// keepFocus() takes the keyboard back once queued events are handled, and again when the field's
// clock has advanced 80 ms. The second check catches a focus change that came after the first one.
void TestCodeField::keepsTheKeyboard()
{
    Host host(6);
    host.show();
    QCOMPARE(host.window.focusWidget(), host.edit());

    // Something else took the focus; the next update takes it back.
    host.other->setFocus();
    QCOMPARE(host.window.focusWidget(), host.other);
    host.field->keepFocus();
    QCoreApplication::processEvents();
    QCOMPARE(host.window.focusWidget(), host.edit());

    // And the later check catches a focus change that happened after the first grab.
    host.field->keepFocus();
    host.other->setFocus();
    QCoreApplication::processEvents();
    host.other->setFocus();
    host.clock.advance(80ms);
    QCOMPARE(host.window.focusWidget(), host.edit());
}

// childAt at the centres of boxes 0, 5 and 10 must find the line edit, so it lies over the drawn
// boxes.
void TestCodeField::clickOnABoxReachesTheLineEdit()
{
    Host host(11, {3, 4, 4});
    host.show();
    host.other->setFocus();
    for (int box : {0, 5, 10}) {
        const QPoint inField = host.field->cellRect(box).center().toPoint();
        QCOMPARE(host.field->childAt(inField), host.edit());
    }
    // Clicked as a user clicks: at the box's place in the window, whatever widget lies there.
    QVERIFY(host.window.focusWidget() != host.edit());
    const QPoint box = host.field->mapTo(&host.window, host.field->cellRect(4).center().toPoint());
    // A click sent to the window handle goes through the normal window event path to whatever
    // widget lies under the point. QTest takes window coordinates here, which is why the box
    // centre is mapped to the window.
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, box);
    QCOMPARE(host.window.focusWidget(), host.edit());
}

// A cursor flash time of 1000 ms would normally make a focused QLineEdit blink on a timer. The
// test requires that no timer is registered for the line edit or any of its children after typing
// and advancing the clock.
void TestCodeField::nothingTicksWhileItWaits()
{
    // The field has the keyboard in an active window, as the sign-in window waits for input.
    QGuiApplication::styleHints()->setCursorFlashTime(1000);
    Host host(6);
    host.show();
    host.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    QCOMPARE(host.window.focusWidget(), host.edit());
    QTest::keyClicks(host.edit(), QStringLiteral("12"));
    host.clock.advance(1s); // the field's own re-focus check
    // No timer of the line edit or of its text control runs: nothing wakes the program.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QCOMPARE(dispatcher->registeredTimers(host.edit()).size(), 0);
    for (QObject* child : host.edit()->findChildren<QObject*>())
        QVERIFY2(dispatcher->registeredTimers(child).isEmpty(), child->metaObject()->className());
    // Other fields blink as before once the focus has gone.
    host.other->setFocus();
    // The application-wide flash time still reads 1000 after the focus moves, so other fields keep
    // their blink setting.
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
}

QTEST_MAIN(TestCodeField)
#include "tst_codefield.moc"
