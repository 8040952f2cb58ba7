#include "platform/linux/RuntimeLibrary.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<QString>)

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
    QTest::addColumn<std::optional<QString>>("error"); // how the error starts, none: no error
    const std::optional<QString> none;
    QTest::newRow("found") << QStringList{"libm.so.6"} << QByteArray("cos") << none;
    QTest::newRow("found in the second file")
        << QStringList{"libm.so.6", "libz.so.1"} << QByteArray("zlibVersion") << none;
    QTest::newRow("file missing") << QStringList{"libm.so.6", "libmissing-talvori.so.3", "libz.so.1"}
                                  << QByteArray("cos")
                                  << std::optional(QStringLiteral(
                                         "Zed's libmissing-talvori.so.3 could not be loaded: "));
    QTest::newRow("function missing")
        << QStringList{"libm.so.6"} << QByteArray("no_such_function_here")
        << std::optional(QStringLiteral("Zed's function no_such_function_here is missing."));
}

void TestRuntimeLibrary::opensAndResolves()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, function);
    QFETCH(std::optional<QString>, error);
    RuntimeLibrary library(QStringLiteral("Zed"));
    for (const QString& file : files)
        library.open(file);
    void* symbol = library.symbol(function.constData());
    QCOMPARE(library.ok(), !error.has_value());
    QCOMPARE(symbol != nullptr, !error.has_value());
    // The first failure is the one reported, with the loader's own reason after it.
    QCOMPARE(library.error().isEmpty(), !error.has_value());
    QVERIFY2(library.error().startsWith(error.value_or(QString())), qPrintable(library.error()));
}

QTEST_GUILESS_MAIN(TestRuntimeLibrary)
#include "tst_runtime_library.moc"
