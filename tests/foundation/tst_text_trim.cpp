#include "foundation/TextTrim.h"

#include <QTest>

// Spaces and tabs, every Unicode space separator among them, come off both ends of a text; what
// lies between them and line breaks stay.
class TestTextTrim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spacesAndTabs_data();
    void spacesAndTabs();
};

void TestTextTrim::spacesAndTabs_data()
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

void TestTextTrim::spacesAndTabs()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TextTrim::spacesAndTabs(text), trimmed);
}

QTEST_APPLESS_MAIN(TestTextTrim)
#include "tst_text_trim.moc"
