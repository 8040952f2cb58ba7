/*
 * Checks that every Theme colour accessor returns one fixed, fully opaque colour. The data
 * function pairs each accessor with its expected lowercase #rrggbb name. palette() then compares
 * the two through QColor::name() and requires an alpha of 255.
 */
#include "foundation/Theme.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <functional>

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void palette_data();
    void palette();
};

void TestTheme::palette_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("hex");

    QTest::newRow("bg") << Theme::bg() << "#fafafa";
    QTest::newRow("cardBg") << Theme::cardBg() << "#ffffff";
    QTest::newRow("cardBgAlt") << Theme::cardBgAlt() << "#f5f5f5";
    QTest::newRow("border") << Theme::border() << "#e5e5e5";
    QTest::newRow("textPrimary") << Theme::textPrimary() << "#0a0a0a";
    QTest::newRow("textSecondary") << Theme::textSecondary() << "#737373";
    QTest::newRow("textTertiary") << Theme::textTertiary() << "#a3a3a3";
    QTest::newRow("inkBlack") << Theme::inkBlack() << "#0a0a0a";
    QTest::newRow("inkHover") << Theme::inkHover() << "#262626";
    QTest::newRow("brand") << Theme::brand() << "#a78bfa";
    QTest::newRow("brandDark") << Theme::brandDark() << "#8b5cf6";
    QTest::newRow("statusOrange") << Theme::statusOrange() << "#ff9f0a";
    QTest::newRow("statusRed") << Theme::statusRed() << "#ff453a";
    QTest::newRow("statusRedDark") << Theme::statusRedDark() << "#d93527";
}

void TestTheme::palette()
{
    QFETCH(QColor, colour);
    QFETCH(QString, hex);
    // QColor::name() in its default form drops the alpha channel, so a translucent colour with the
    // right RGB would pass this line; the alpha check below catches it.
    QCOMPARE(colour.name(), hex);
    QCOMPARE(colour.alpha(), 255);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
