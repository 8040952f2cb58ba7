/*
 * Paints rounded boxes into transparent images at one and at two device pixels per logical pixel,
 * then reads the pixels back to check the edge, inside, corner and outside colours. A second test
 * checks that the paint call hands the caller's pen, brush and antialiasing hint back unchanged.
 */
#include "ui/RoundedBox.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// The kit's rounded box: a sharp outline on the outermost pixels of its bounds, the fill inside,
// round corners, nothing outside the bounds, and the caller's painter as it was.
class TestRoundedBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outlineCoversTheEdgePixelsOnly_data();
    void outlineCoversTheEdgePixelsOnly();
    void painterStateIsKept();
};

void TestRoundedBox::outlineCoversTheEdgePixelsOnly_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("pixelRatio");
    QTest::newRow("card") << QRect(3, 5, 120, 60) << qreal(8) << qreal(1);
    QTest::newRow("chip") << QRect(1, 1, 40, 20) << qreal(5) << qreal(1);
    QTest::newRow("banner") << QRect(4, 2, 80, 30) << qreal(10) << qreal(1);
    QTest::newRow("card, high density") << QRect(3, 5, 120, 60) << qreal(8) << qreal(2);
}

void TestRoundedBox::outlineCoversTheEdgePixelsOnly()
{
    QFETCH(QRect, bounds);
    QFETCH(qreal, radius);
    QFETCH(qreal, pixelRatio);
    const QColor fill(250, 250, 250);
    const QColor outline(20, 40, 200);
    // The image leaves a 6 pixel logical margin to the right and below the box, plus the box's own
    // offset above and to the left: the card at (3,5) with size 120 by 60 gets a 129 by 71 image.
    const QSize logical = bounds.size() + QSize(bounds.x() + 6, bounds.y() + 6);
    // At ratio 2 the backing image is twice as large in device pixels, and setting the ratio makes
    // the painter keep working in logical units.
    QImage image(logical * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintRoundedBox(p, bounds, radius, fill, outline);
    }

    // In device pixels: the outline is 1 logical pixel wide, on the outermost ones.
    const int line = int(pixelRatio);
    // These are the bounds in device pixels: at ratio 2 the card becomes (6,10) with size 240 by
    // 120, and the outline is 2 device pixels thick.
    const QRect device(bounds.topLeft() * pixelRatio, bounds.size() * pixelRatio);
    const int midX = device.center().x();
    const int midY = device.center().y();
    for (int i = 0; i < line; ++i) {
        QCOMPARE(QColor(image.pixel(midX, device.top() + i)), outline);
        QCOMPARE(QColor(image.pixel(midX, device.bottom() - i)), outline);
        QCOMPARE(QColor(image.pixel(device.left() + i, midY)), outline);
        QCOMPARE(QColor(image.pixel(device.right() - i, midY)), outline);
    }
    // The first pixel inside the outline must already be fill, so the line is exactly one logical
    // pixel wide.
    QCOMPARE(QColor(image.pixel(midX, device.top() + line)), fill);
    QCOMPARE(QColor(image.pixel(device.left() + line, midY)), fill);
    QCOMPARE(QColor(image.pixel(device.center())), fill);
    // The corners are round.
    QCOMPARE(qAlpha(image.pixel(device.topLeft())), 0);
    QCOMPARE(qAlpha(image.pixel(device.bottomRight())), 0);
    // Nothing outside the bounds.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!device.contains(x, y) && qAlpha(image.pixel(x, y)) != 0)
                QFAIL(qPrintable(QStringLiteral("painted outside the bounds at %1,%2").arg(x).arg(y)));
}

void TestRoundedBox::painterStateIsKept()
{
    QImage image(50, 30, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const QPen pen(Qt::red, 3);
    const QBrush brush(Qt::green);
    p.setPen(pen);
    p.setBrush(brush);
    // The painter's red 3 pixel pen and green brush must come back unchanged after the call.
    paintRoundedBox(p, QRectF(0, 0, 50, 30), 6, Qt::white, Qt::black);
    QCOMPARE(p.pen(), pen);
    QCOMPARE(p.brush(), brush);
    // A painter on an image starts without antialiasing, so this shows that the call leaves it off
    // afterwards.
    QVERIFY(!p.testRenderHint(QPainter::Antialiasing));
}

QTEST_MAIN(TestRoundedBox)
#include "tst_rounded_box.moc"
