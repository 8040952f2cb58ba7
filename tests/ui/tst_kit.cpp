/*
 * Checks the shared UI kit pieces: a settings card lays its children out with fixed padding and
 * spacing, the line limiter wraps and elides plain text within a width and a line count, and the
 * symbol painter draws named symbols. The symbol tests draw each symbol into a transparent image
 * and judge it by counting inked pixels. The sheet test also writes a picture of the chat symbols
 * when a screenshot directory is given.
 */
#include "ui/SettingsCard.h"
#include "ui/SymbolImage.h"
#include "ui/TextLines.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <algorithm>

// The kit's pieces every window builds on: the card's layout, the line limit of plain text and the
// drawn symbols (the screenshots show their looks).
class TestKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardStretchesItsChildrenTenApart();
    void textIsCutAfterItsLastLineShown_data();
    void textIsCutAfterItsLastLineShown();
    void symbolsAreDrawn();
    void symbolSheet();
};

void TestKit::cardStretchesItsChildrenTenApart()
{
    SettingsCard card;
    auto* a = new QLabel(QStringLiteral("a"));
    auto* b = new QLabel(QStringLiteral("a much longer second line"));
    card.addWidget(a);
    card.addWidget(b);
    // The card is sized to its own height hint at 300 wide and shown, so the geometry checked
    // below is what its layout gives once the window is really exposed.
    card.resize(300, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QCOMPARE(a->geometry().left(), SettingsCard::padding);
    QCOMPARE(a->width(), 300 - 2 * SettingsCard::padding);
    QCOMPARE(b->width(), a->width());
    // QRect::bottom() is top + height - 1, so the extra 1 turns the difference into the empty gap:
    // with a at top 10 and height 20, bottom is 29, and b must start at 29 + 1 + spacing.
    QCOMPARE(b->geometry().top() - a->geometry().bottom() - 1, SettingsCard::spacing);
}

void TestKit::textIsCutAfterItsLastLineShown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("elided");

    // Ten words repeated eight times, 80 words in all, which is far more than three lines at 200
    // pixels can hold, so the long rows must elide.
    const QString words = QStringLiteral("one two three four five six seven eight nine ten ").repeated(8);
    QTest::newRow("fits") << QStringLiteral("Short enough") << 300 << 2 << 1 << false;
    QTest::newRow("line breaks kept") << QStringLiteral("a\nb") << 300 << 2 << 2 << false;
    // What would follow the last line shown joins it, on one line.
    QTest::newRow("more line breaks than lines") << QStringLiteral("a\nb\nc") << 300 << 2 << 2 << false;
    QTest::newRow("long text") << words << 200 << 3 << 3 << true;
    QTest::newRow("one line") << words << 200 << 1 << 1 << true;
    // One unbreakable run of 400 letters must still be cut to the limit and elided, so the limiter
    // has to break inside a word.
    QTest::newRow("a word wider than the line") << QStringLiteral("x").repeated(400) << 100 << 2 << 2 << true;
    // With no width the limiter returns the text untouched, and the test body checks that before
    // it reads the line and ellipsis columns.
    QTest::newRow("no width yet") << words << 0 << 2 << 1 << false;
}

void TestKit::textIsCutAfterItsLastLineShown()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, maxLines);
    QFETCH(int, lines);
    QFETCH(bool, elided);
    const QFont font = QApplication::font();
    // The result holds the shown lines joined by newlines, so splitting on newline counts them.
    const QString shown = TextLines::limitLines(text, font, width, maxLines);
    const QStringList shownLines = shown.split(QLatin1Char('\n'));
    if (width <= 0) {
        QCOMPARE(shown, text);
        return;
    }
    QCOMPARE(shownLines.size(), lines);
    // U+2026 is the single horizontal ellipsis character, and it ends the text exactly when
    // something was cut.
    QCOMPARE(shown.endsWith(QChar(0x2026)), elided);
    const QFontMetrics metrics(font);
    // Each line is trimmed before it is measured, since spaces left at a wrap point take width but
    // are not drawn text.
    for (const QString& line : shownLines)
        QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= width, qPrintable(line));
    // The text's own beginning, not another part of it.
    QString first = shownLines.first().trimmed();
    // When a single line is shown it may carry the ellipsis, which is not part of the source text.
    if (first.endsWith(QChar(0x2026)))
        first.chop(1);
    QVERIFY(text.startsWith(first));
}

// The symbols of the floating panel and the tray icon.
void TestKit::symbolsAreDrawn()
{
    const QStringList symbols{"mic.fill",
                              "waveform",
                              "waveform.badge.mic",
                              "waveform.circle",
                              "exclamationmark.triangle.fill",
                              "exclamationmark.circle.fill",
                              "info.circle",
                              "info.circle.fill",
                              "chevron.up",
                              "chevron.down",
                              "person.crop.circle.fill"};
    for (const QString& s : symbols) {
        QVERIFY2(SymbolImage::isKnown(s), qPrintable(s));
        // The image is premultiplied ARGB filled with transparency, so any pixel with alpha above
        // 128 is ink the painter put down.
        QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        SymbolImage::paintDrawn(p, QRectF(0, 0, 48, 48), s, Qt::white);
        p.end();
        // Counts the opaque-enough pixels; the bound below needs more than 40 of the 2304 and
        // fewer than 1728, which is three quarters of them.
        int covered = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                covered += qAlpha(img.pixel(x, y)) > 128;
        // Something visible, but not a filled square.
        QVERIFY2(covered > 40 && covered < 48 * 48 * 3 / 4, qPrintable(s + ": " + QString::number(covered)));
    }
    // The chevrons point the right way: the up one has its tip at the top.
    auto topInk = [](const QString& s) {
        QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        SymbolImage::paintDrawn(p, QRectF(0, 0, 48, 48), s, Qt::white);
        p.end();
        // Scans the middle column from the top and returns the first row with ink, or -1 when the
        // column stays empty, so a chevron pointing up gives the smaller row.
        for (int y = 0; y < 48; ++y)
            if (qAlpha(img.pixel(24, y)) > 128)
                return y;
        return -1;
    };
    QVERIFY(topInk("chevron.up") < topInk("chevron.down"));
    QVERIFY(!SymbolImage::isKnown("no.such.symbol"));
}

void TestKit::symbolSheet()
{
    // Every symbol of the chat window is drawn at the sizes the window uses and large: it fills a
    // good part of its square without being a filled box, and no two symbols look alike (a
    // stand-in drawn for unknown names would). The sheet goes to the screenshots.
    const QStringList symbols{"sparkles",
                              "xmark",
                              "xmark.circle.fill",
                              "doc.on.doc",
                              "checkmark",
                              "globe",
                              "arrow.up.circle.fill",
                              "plus",
                              "bubble.left.and.bubble.right"};
    const QList<int> sizes{11, 13, 16, 22, 30, 64};
    // Each symbol and size gets one 80 by 80 cell after a 40 pixel left margin, so six sizes and
    // nine symbols make a 520 by 720 sheet.
    QImage sheet(40 + 80 * int(sizes.size()), 80 * int(symbols.size()), QImage::Format_ARGB32);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    for (int col = 0; col < sizes.size(); ++col) {
        const int size = sizes.at(col);
        QList<QImage> drawnAtSize;
        for (int row = 0; row < symbols.size(); ++row) {
            QImage one(size, size, QImage::Format_ARGB32);
            one.fill(Qt::transparent);
            QPainter q(&one);
            SymbolImage::paintDrawn(q, QRectF(0, 0, size, size), symbols.at(row), Qt::white);
            q.end();
            const QString what = QStringLiteral("%1 at %2").arg(symbols.at(row)).arg(size);
            QRect inked;
            int covered = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (qAlpha(one.pixel(x, y)) > 0) {
                        // Uniting 1 by 1 rects grows the inked bounding box; the default QRect is
                        // null, so the first union yields just that pixel.
                        inked |= QRect(x, y, 1, 1);
                        ++covered;
                    }
            // The ink must span at least half the square along its longer side, with integer
            // halving: 5 pixels at size 11 and 32 at size 64.
            QVERIFY2(std::max(inked.width(), inked.height()) >= size / 2, qPrintable(what));
            // Fewer inked pixels than the square holds rules out a filled box; here any alpha
            // above zero counts, unlike the 128 cut-off in the test above.
            QVERIFY2(covered < size * size, qPrintable(what));
            // QImage comparison goes by pixel content, so two names drawn identically at one size
            // fail here; a symbol is compared only with symbols drawn at the same size.
            for (int other = 0; other < drawnAtSize.size(); ++other)
                QVERIFY2(drawnAtSize.at(other) != one, qPrintable(what + " looks like " + symbols.at(other)));
            drawnAtSize << one;
            // Each drawing is placed 8 pixels below the top of its cell, in the column for its
            // size.
            p.drawImage(QPoint(40 + 80 * col, 80 * row + 8), one);
        }
    }
    p.end();
    // The sheet is written only when the screenshot directory variable is set; mkpath creates the
    // folder first, and the save must succeed.
    const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(sheet.save(QDir(dir).filePath(QStringLiteral("chat-symbols.png"))));
    }
}

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
