/*
 * Checks the decisions made by small dashboard widgets: which letters a section label capitalises,
 * which fill an ink button takes in each state, and that a section's icon name changes nothing
 * drawn. It also checks that an empty status pill keeps its dot, and how a row's insert animation
 * is delayed and where it leaves the row. Fills and the pill's dot are read back from grabbed
 * pixels. The row animation is jumped to its end rather than waited out.
 */
#include "dashboard/InkButtonStyle.h"
#include "dashboard/RowInsertAnimation.h"
#include "dashboard/SectionLabel.h"
#include "dashboard/SettingsSection.h"
#include "dashboard/StatusPill.h"
#include "foundation/Theme.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

// The dashboard kit: what its pieces decide, not their paddings and colours one by one (the
// screenshots show those).
class TestDashboardKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionLabelCapitalisesCasedLettersOnly_data();
    void sectionLabelCapitalisesCasedLettersOnly();
    void inkButtonFill_data();
    void inkButtonFill();
    void inkButtonShowsItsFill();
    void sectionLooksTheSameWhateverItsIcon();
    void pillWithoutTextStillHasItsDot();
    void rowDelayIsCappedAtThirtyPositions_data();
    void rowDelayIsCappedAtThirtyPositions();
    void insertedRowEndsInPlaceAndOpaque();
};

void TestDashboardKit::sectionLabelCapitalisesCasedLettersOnly_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("English") << "Floating Window"
                             << "FLOATING WINDOW";
    // Chinese has no case, so the title is unchanged.
    QTest::newRow("Chinese") << "悬浮窗"
                             << "悬浮窗";
    QTest::newRow("mixed") << "AI 设置"
                           << "AI 设置";
    QTest::newRow("Japanese") << "フローティングウィンドウ"
                              << "フローティングウィンドウ";
    // Markup is upper-cased as plain text, and the label's PlainText format shows the tags
    // literally.
    QTest::newRow("markup is text") << "<b>x</b>"
                                    << "<B>X</B>";
}

void TestDashboardKit::sectionLabelCapitalisesCasedLettersOnly()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    SectionLabel label(title);
    QCOMPARE(label.text(), shown);
    QCOMPARE(label.textFormat(), Qt::PlainText);
}

void TestDashboardKit::inkButtonFill_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QColor>("fill");
    QTest::newRow("idle") << true << false << Theme::inkBlack();
    QTest::newRow("pressed") << true << true << Theme::inkHover();
    QTest::newRow("disabled") << false << false << Theme::textTertiary();
    // Disabled wins over pressed.
    QTest::newRow("disabled while pressed") << false << true << Theme::textTertiary();
}

void TestDashboardKit::inkButtonFill()
{
    QFETCH(bool, enabled);
    QFETCH(bool, pressed);
    QFETCH(QColor, fill);
    QCOMPARE(InkButtonStyle::fill(enabled, pressed), fill);
}

void TestDashboardKit::inkButtonShowsItsFill()
{
    QPushButton button(QStringLiteral("添加"));
    InkButtonStyle::apply(&button);
    button.resize(button.sizeHint());
    const auto centreColour = [&] {
        const QImage image = button.grab().toImage();
        // Left of the label, inside the padding.
        return QColor(image.pixel(4, image.height() / 2));
    };
    QCOMPARE(centreColour(), Theme::inkBlack());
    button.setDown(true);
    QCOMPARE(centreColour(), Theme::inkHover());
    // Still down but disabled: the disabled fill shows, as in the disabled while pressed row.
    button.setEnabled(false);
    QCOMPARE(centreColour(), Theme::textTertiary());
    button.setEnabled(true);
    button.setDown(false);
    QCOMPARE(centreColour(), Theme::inkBlack());
}

void TestDashboardKit::sectionLooksTheSameWhateverItsIcon()
{
    SettingsSection one(QStringLiteral("Shortcuts"), QStringLiteral("keyboard"),
                        new QLabel(QStringLiteral("x")));
    SettingsSection other(QStringLiteral("Shortcuts"), QStringLiteral("lock.shield"),
                          new QLabel(QStringLiteral("x")));
    one.resize(200, 60);
    other.resize(200, 60);
    // Different icon names draw identical pixels, while the name itself is kept, as the next line
    // checks.
    QCOMPARE(one.grab().toImage(), other.grab().toImage());
    QCOMPARE(one.icon(), QStringLiteral("keyboard"));
}

void TestDashboardKit::pillWithoutTextStillHasItsDot()
{
    StatusPill pill(QString(), Theme::brand());
    pill.resize(pill.sizeHint());
    // With no text the width is only 10 + 6 + 10 px, and x = 13 lies midway between 10 and 16,
    // where the dot is checked.
    QCOMPARE(pill.sizeHint().width(), 10 + 6 + 10);
    const QImage image = pill.grab().toImage();
    QCOMPARE(QColor(image.pixel(13, image.height() / 2)), Theme::brand());
}

void TestDashboardKit::rowDelayIsCappedAtThirtyPositions_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("first") << 0 << 0;
    // 25 ms per position, capped at 30 positions: 30 × 25 = 750 ms, and any later position also
    // waits 750 ms.
    QTest::newRow("second") << 1 << 25;
    QTest::newRow("30th") << 30 << 750;
    QTest::newRow("31st") << 31 << 750;
    QTest::newRow("100th") << 100 << 750;
}

void TestDashboardKit::rowDelayIsCappedAtThirtyPositions()
{
    QFETCH(int, position);
    QFETCH(int, delayMs);
    QCOMPARE(RowInsertAnimation::delay(position), std::chrono::milliseconds(delayMs));
}

void TestDashboardKit::insertedRowEndsInPlaceAndOpaque()
{
    QWidget row;
    auto* layout = new QVBoxLayout(&row);
    layout->setContentsMargins(14, 10, 14, 10);
    QAbstractAnimation* animation = RowInsertAnimation::start(&row, 3);
    // Top margin 10 + 6 and bottom 10 − 6 move the content 6 px down while keeping the row's
    // height.
    QCOMPARE(layout->contentsMargins(), QMargins(14, 16, 14, 4)); // 6 px below its place
    QVERIFY(row.graphicsEffect());
    QPointer<QAbstractAnimation> guard(animation);
    // Jumps to the end instead of waiting out the animation.
    animation->setCurrentTime(animation->totalDuration());
    // 75 ms is delay(3), 3 × 25, followed by a 280 ms run.
    QCOMPARE(animation->totalDuration(), 75 + 280);
    QCOMPARE(layout->contentsMargins(), QMargins(14, 10, 14, 10));
    QVERIFY(!row.graphicsEffect());
    // The finished animation deletes itself; QTRY waits for that deferred deletion.
    QTRY_VERIFY(!guard);
}

QTEST_MAIN(TestDashboardKit)
#include "tst_dashboard_kit.moc"
