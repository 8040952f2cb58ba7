#include "platform/linux/RuntimeLibrary.h"

#include <QTest>

// Loading a library at run time: what is found, and what the error says when a file or a function
// is missing.
class TestRuntimeLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensAndResolves_data();
    void opensAndResolves();
};

void TestRuntimeLibrary::opensAndResolves_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("error");
    QTest::newRow("found") << QStringList{"libm.so.6"} << QByteArray("cos") << QString();
    QTest::newRow("found in the second file")
        << QStringList{"libm.so.6", "libz.so.1"} << QByteArray("zlibVersion") << QString();
    QTest::newRow("file missing") << QStringList{"libm.so.6", "libmissing-talvori.so.3", "libz.so.1"}
                                  << QByteArray("cos")
                                  << QStringLiteral("Zed's libmissing-talvori.so.3 could not be loaded: ");
    QTest::newRow("function missing") << QStringList{"libm.so.6"} << QByteArray("no_such_function_here")
                                      << QStringLiteral("Zed's function no_such_function_here is missing.");
}

void TestRuntimeLibrary::opensAndResolves()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, function);
    QFETCH(QString, error);
    RuntimeLibrary library(QStringLiteral("Zed"));
    for (const QString& file : files)
        library.open(file);
    void* symbol = library.symbol(function.constData());
    QCOMPARE(library.ok(), error.isEmpty());
    QCOMPARE(symbol != nullptr, error.isEmpty());
    // The first failure is the one reported, with the loader's own reason after it.
    QVERIFY2(library.error().startsWith(error), qPrintable(library.error()));
    if (!error.isEmpty())
        QVERIFY(library.error().size() >= error.size());
    else
        QVERIFY(library.error().isEmpty());
}

QTEST_GUILESS_MAIN(TestRuntimeLibrary)
#include "tst_runtime_library.moc"
