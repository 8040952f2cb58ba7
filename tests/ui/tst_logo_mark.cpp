#include "foundation/Theme.h"
#include "ui/KovaLogoMark.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <functional>

namespace {

int brightness(QRgb p)
{
    return qRed(p) + qGreen(p) + qBlue(p);
}

QRgb pixelAt(const QImage& image, QPointF point)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(int(point.x() * dpr), int(point.y() * dpr));
}

} // namespace

// The program's logo: its geometry at any size, its drawing at any pixel ratio, and the widget
// with its shadows.
class TestLogoMark : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logoGeometry_data();
    void logoGeometry();
    void logoRendersAtAnySize_data();
    void logoRendersAtAnySize();
    void logoScalesAsOneDrawing();
    void shadowsFallOutsideTheFrame();
    void widgetOccupiesItsSizeAndCastsShadowsAroundIt();
};

void TestLogoMark::logoGeometry_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("band");

    QTest::newRow("56") << 56.0 << 12.6 << 4.48;
    QTest::newRow("20, band at its lower limit") << 20.0 << 4.5 << 2.0;
    QTest::newRow("112") << 112.0 << 25.2 << 8.96;
}

void TestLogoMark::logoGeometry()
{
    QFETCH(qreal, size);
    QFETCH(qreal, radius);
    QFETCH(qreal, band);

    QCOMPARE(KovaLogoMark::cornerRadius(size), radius);
    QCOMPARE(KovaLogoMark::rimBandHeight(size), band);
    // The bars at 56, scaled by size / 56.
    const QList<QRectF> at56{{6.5, 23, 4, 10},  {13, 17, 4, 22}, {19.5, 20, 4, 16}, {26, 11, 4, 34},
                             {32.5, 19, 4, 18}, {39, 14, 4, 28}, {45.5, 22, 4, 12}};
    const auto bars = KovaLogoMark::barRects(size);
    QCOMPARE(bars.size(), at56.size());
    const qreal u = size / 56;
    for (int i = 0; i < bars.size(); ++i) {
        const QRectF expected(at56[i].x() * u, at56[i].y() * u, at56[i].width() * u, at56[i].height() * u);
        QVERIFY2(qAbs(bars[i].x() - expected.x()) < 1e-9 && qAbs(bars[i].y() - expected.y()) < 1e-9 &&
                     qAbs(bars[i].width() - expected.width()) < 1e-9 &&
                     qAbs(bars[i].height() - expected.height()) < 1e-9,
                 qPrintable(QString("bar %1").arg(i + 1)));
    }
    // Shadows keep their size whatever the logo's.
    const auto shadows = KovaLogoMark::shadows();
    QCOMPARE(shadows.size(), 2);
    QCOMPARE(shadows[0].radius, 1.5);
    QCOMPARE(shadows[0].offset, QPointF(0, 1));
    QCOMPARE(shadows[1].radius, 4.0);
    QCOMPARE(shadows[1].offset, QPointF(0, 3));
    QCOMPARE(shadows[1].color.rgb(), QColor(0x7C, 0x3A, 0xED).rgb());
}

void TestLogoMark::logoRendersAtAnySize_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<qreal>("dpr");

    QTest::newRow("16 tray") << 16.0 << 1.0;
    QTest::newRow("22 tray, 2x") << 22.0 << 2.0;
    QTest::newRow("36") << 36.0 << 1.0;
    QTest::newRow("56") << 56.0 << 1.0;
    QTest::newRow("56, 1.5x") << 56.0 << 1.5;
    QTest::newRow("112") << 112.0 << 1.0;
    QTest::newRow("256") << 256.0 << 1.0;
}

void TestLogoMark::logoRendersAtAnySize()
{
    QFETCH(qreal, size);
    QFETCH(qreal, dpr);

    const QImage image = KovaLogoMark::render(size, dpr);
    QCOMPARE(image.size(), QSize(qCeil(size * dpr), qCeil(size * dpr)));
    QCOMPARE(image.devicePixelRatio(), dpr);

    // Rounded corners leave the very corner empty.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    // Above the bars the base is an opaque violet, lighter towards the top-left.
    const QRgb upperLeft = pixelAt(image, {size * 0.3, size * 0.12});
    const QRgb lowerRight = pixelAt(image, {size * 0.7, size * 0.88});
    for (QRgb p : {upperLeft, lowerRight}) {
        QCOMPARE(qAlpha(p), 255);
        QVERIFY2(qBlue(p) > qGreen(p) + 40 && qRed(p) > qGreen(p), qPrintable(QColor(p).name()));
    }
    QVERIFY(brightness(upperLeft) > brightness(lowerRight));
    // The tallest bar stands out white in its middle; below two device pixels wide it is
    // smoothed into the base, but still far lighter than it.
    const QRectF tallest = KovaLogoMark::barRects(size)[3];
    const QRgb bar = pixelAt(image, tallest.center());
    QCOMPARE(qAlpha(bar), 255);
    if (tallest.width() * dpr >= 2)
        QVERIFY2(brightness(bar) > 3 * 240, qPrintable(QColor(bar).name()));
    else
        QVERIFY2(brightness(bar) > brightness(upperLeft) + 60, qPrintable(QColor(bar).name()));
}

void TestLogoMark::logoScalesAsOneDrawing()
{
    // Twice the size is the same picture in finer detail: scaled down it matches the smaller one.
    const QImage small = KovaLogoMark::render(56);
    const QImage large =
        KovaLogoMark::render(112).scaled(56, 56, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 difference = 0;
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 56; ++x) {
            const QRgb a = small.pixel(x, y), b = large.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) +
                          qAbs(qAlpha(a) - qAlpha(b));
        }
    }
    const double meanPerChannel = double(difference) / (56 * 56 * 4);
    QVERIFY2(meanPerChannel < 6, qPrintable(QString::number(meanPerChannel)));

    // The rim lightens the top band only.
    const QImage image = KovaLogoMark::render(112);
    const int top = qRed(image.pixel(56, 0));
    const int belowBand = qRed(image.pixel(56, 12));
    QVERIFY2(top > belowBand + 10, qPrintable(QString("%1 vs %2").arg(top).arg(belowBand)));
}

void TestLogoMark::shadowsFallOutsideTheFrame()
{
    const QMarginsF margins = KovaLogoMark::shadowMargins();
    QVERIFY(margins.bottom() > margins.top()); // both shadows fall downwards
    const QImage plain = KovaLogoMark::render(56);
    const QImage shadowed = KovaLogoMark::render(56, 1.0, true);
    QCOMPARE(shadowed.size(), QSize(qCeil(56 + margins.left() + margins.right()),
                                    qCeil(56 + margins.top() + margins.bottom())));

    const QPointF origin(margins.left(), margins.top());
    // Inside the frame the logo is unchanged.
    for (const QPointF p : {QPointF(28, 8), QPointF(28, 28), QPointF(10, 45)})
        QCOMPARE(shadowed.pixel((origin + p).toPoint()), plain.pixel(p.toPoint()));
    // Just below the bottom edge: a faint violet-dark shadow; far away: nothing.
    const QRgb below = shadowed.pixel((origin + QPointF(28, 57.5)).toPoint());
    QVERIFY2(qAlpha(below) > 5 && qAlpha(below) < 128, qPrintable(QString::number(qAlpha(below))));
    QCOMPARE(qAlpha(shadowed.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(shadowed.pixel(shadowed.width() - 1, 0)), 0);
}

void TestLogoMark::widgetOccupiesItsSizeAndCastsShadowsAroundIt()
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Theme::bg());
    window.setPalette(palette);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    QList<KovaLogoMark*> logos;
    for (const qreal size : {16.0, 20.0, 36.0, 56.0, 112.0, 20.5}) {
        logos << new KovaLogoMark(size, &window);
        layout->addWidget(logos.last(), 0, Qt::AlignBottom);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(logos[3]->size(), QSize(56, 56));
    QCOMPARE(logos[4]->size(), QSize(112, 112));
    QCOMPARE(logos[5]->size(), QSize(21, 21));
    QCOMPARE(logos[3]->logoSize(), 56.0);

    const QImage shot = window.grab().toImage();
    const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(shot.save(QDir(dir).filePath("logo-mark.png")));
    }

    const QRect big = logos[4]->geometry();
    const qreal dpr = shot.devicePixelRatio();
    const auto at = [&](QPoint p) { return shot.pixel(int(p.x() * dpr), int(p.y() * dpr)); };
    // Drawn in the widget: the tallest bar through the middle, violet above it.
    QVERIFY(brightness(at(big.center())) > 3 * 240);
    const QRgb base = at(QPoint(big.center().x(), big.top() + 8));
    QVERIFY(qBlue(base) > qGreen(base) + 40);
    // Below the widget's own frame the background is darkened by the shadow; far from it, not.
    const QRgb shadowed = at(QPoint(big.center().x(), big.bottom() + 3));
    const QRgb clear = at(QPoint(big.center().x(), 4));
    QCOMPARE(clear, Theme::bg().rgb());
    QVERIFY2(brightness(shadowed) < brightness(Theme::bg().rgb()) - 6, qPrintable(QColor(shadowed).name()));
}

QTEST_MAIN(TestLogoMark)
#include "tst_logo_mark.moc"
