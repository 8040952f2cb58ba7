/*
 * Tests the localisation lookup: how a list of preferred locale names picks one of three
 * languages, how a process's locale environment variables decide the language and the translated
 * text, and that the Chinese and Japanese tables hold matching, non-empty entries without '%'. The
 * executable plays two roles. With L10N_PROBE set, main only runs probe and prints its result.
 * Otherwise it runs the test slots, and environmentDrivesTheLookup starts the same executable as
 * that child. Floating-window position labels are also checked to be keys of the Chinese table.
 */
#include "foundation/FloatingWindowPosition.h"
#include "foundation/L10n.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <cstdio>

// Run as a child with L10N_PROBE set: prints the language and the lookup of the probe's key, so
// the tests can see what the real environment of a process chooses.
static int probe()
{
    // The variable both sends main down this path and holds the key to look up. The empty-key row
    // expects "zh|", so a variable set to an empty text must still count as set.
    const QString key = qEnvironmentVariable("L10N_PROBE");
    // The output is the language, a bar, then the looked-up text, e.g. "zh|取消" for the key Cancel
    // under a Chinese locale. A text that is not a key comes back unchanged, as in "zh|recording".
    const QByteArray out = (L10n::lang() + '|' + loc(key)).toUtf8();
    // Written raw, with no newline, so the parent can compare the exact bytes.
    std::fwrite(out.constData(), 1, out.size(), stdout);
    return 0;
}

class TestL10n : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languageChoice_data();
    void languageChoice();
    void environmentDrivesTheLookup_data();
    void environmentDrivesTheLookup();
    void tablesHoldTheSameKeys();
    void tableEntries_data();
    void tableEntries();
    void positionLabelsAreKeys();
};

void TestL10n::languageChoice_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("lang");

    // The rows pin the rules. The first list entry decides. Any script or region after "zh" still
    // gives "zh". Matching is case-sensitive and only at the start of an entry. Anything
    // unmatched, including an empty list or "C", falls back to "en".
    QTest::newRow("traditional Chinese first") << QStringList{"zh-Hant-TW", "en"} << "zh";
    QTest::newRow("simplified Chinese first") << QStringList{"zh-Hans-CN"} << "zh";
    QTest::newRow("bare zh") << QStringList{"zh"} << "zh";
    QTest::newRow("Japanese first") << QStringList{"ja-JP", "zh-Hans-CN"} << "ja";
    QTest::newRow("English first, Chinese second") << QStringList{"en-US", "zh-Hans-CN"} << "en";
    QTest::newRow("French") << QStringList{"fr-FR"} << "en";
    QTest::newRow("empty list") << QStringList{} << "en";
    QTest::newRow("C locale") << QStringList{"C"} << "en";
    QTest::newRow("upper-case ZH is no match") << QStringList{"ZH-CN"} << "en";
    QTest::newRow("prefix only at the start") << QStringList{"en-zh"} << "en";
}

void TestL10n::languageChoice()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, lang);
    // langFor is checked as a pure function of the list, apart from the process environment.
    QCOMPARE(L10n::langFor(preferred), lang);
}

void TestL10n::environmentDrivesTheLookup_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("output");

    // LANGUAGE wins over LANG, and LC_MESSAGES wins over LANG. Unknown languages and C fall back
    // to English with the key shown. In Chinese, any text that is not exactly a key comes back as
    // it is: another case, a trailing space, a Chinese text or an empty text.
    QTest::newRow("LANGUAGE traditional Chinese")
        << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=zh_TW:en"} << "Cancel"
        << "zh|取消";
    QTest::newRow("LANG simplified Chinese") << QStringList{"LANG=zh_CN.UTF-8"} << "Top Right"
                                             << "zh|右上";
    QTest::newRow("LC_ALL Japanese") << QStringList{"LC_ALL=ja_JP.UTF-8"} << "Back"
                                     << "ja|戻る";
    QTest::newRow("LC_MESSAGES Japanese")
        << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"} << "Bottom Center"
        << "ja|下中央";
    QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << "Cancel"
                             << "en|Cancel";
    QTest::newRow("French") << QStringList{"LANG=fr_FR.UTF-8"} << "Cancel"
                            << "en|Cancel";
    QTest::newRow("C") << QStringList{"LANG=C"} << "Cancel"
                       << "en|Cancel";
    QTest::newRow("Chinese, a text that is no key") << QStringList{"LANG=zh_CN.UTF-8"} << "录制中"
                                                    << "zh|录制中";
    QTest::newRow("Chinese, key with a trailing space") << QStringList{"LANG=zh_CN.UTF-8"} << "Recording "
                                                        << "zh|Recording ";
    QTest::newRow("Chinese, key of another case") << QStringList{"LANG=zh_CN.UTF-8"} << "recording"
                                                  << "zh|recording";
    QTest::newRow("Chinese, empty key") << QStringList{"LANG=zh_CN.UTF-8"} << ""
                                        << "zh|";
}

void TestL10n::environmentDrivesTheLookup()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, key);
    QFETCH(QString, output);

    // The parent's own locale variables are removed first, so only the row's entries reach the
    // child; otherwise the machine running the tests would change the result.
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    for (const auto& entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    env.insert("L10N_PROBE", key);
    QProcess child;
    child.setProcessEnvironment(env);
    // The child is this same executable; main sees L10N_PROBE and runs probe instead of the tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    // waitForFinished uses Qt's default timeout, so a child that hangs fails the row instead of
    // blocking the run.
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), output);
}

void TestL10n::tablesHoldTheSameKeys()
{
    // The key sets are compared in both directions, so a key present in only one table is named in
    // the failure.
    const auto zhKeys = QSet<QString>(L10n::zh().keyBegin(), L10n::zh().keyEnd());
    const auto jaKeys = QSet<QString>(L10n::ja().keyBegin(), L10n::ja().keyEnd());
    QCOMPARE(zhKeys - jaKeys, QSet<QString>{});
    QCOMPARE(jaKeys - zhKeys, QSet<QString>{});
    // A duplicate key in the source list would silently shrink a table.
    QCOMPARE(L10n::zh().size(), 146);
    for (auto it = L10n::zh().begin(); it != L10n::zh().end(); ++it) {
        // Each failure message is the key itself, so the broken entry is named. Both translations
        // must be non-empty, and no key may contain '%'.
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        QVERIFY2(!L10n::ja().value(it.key()).isEmpty(), qPrintable(it.key()));
        QVERIFY2(!it.key().contains('%'), qPrintable(it.key()));
        // A placeholder in a form whose key has none would be shown as it is.
        QVERIFY2(!it.value().contains('%') && !L10n::ja().value(it.key()).contains('%'),
                 qPrintable(it.key()));
    }
}

void TestL10n::tableEntries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("japanese");

    // Rows pin single entries exactly, punctuation included. In the dash row the Chinese form uses
    // a hyphen and the Japanese form keeps the dash, and the arrows stay as they are in both
    // languages.
    QTest::newRow("name") << "Talvori"
                          << "声笺"
                          << "声笺";
    QTest::newRow("Recording") << "Recording"
                               << "录制中"
                               << "録音中";
    QTest::newRow("Recording...") << "Recording..."
                                  << "录制中..."
                                  << "録音中...";
    QTest::newRow("Cancel") << "Cancel"
                            << "取消"
                            << "キャンセル";
    QTest::newRow("Back") << "Back"
                          << "上一步"
                          << "戻る";
    QTest::newRow("Bottom Center") << "Bottom Center"
                                   << "底部居中"
                                   << "下中央";
    QTest::newRow("dash in text") << "No audio detected — check your microphone"
                                  << "未检测到音频 - 请检查麦克风"
                                  << "音声未検出 — マイクを確認してください";
    QTest::newRow("arrows")
        << "No speech detected. Check that the correct microphone is selected in System "
           "Settings → Sound → Input."
        << "未检测到语音。请在系统设置 → 声音 → 输入中检查麦克风。"
        << "音声が検出されません。システム設定 → サウンド → 入力でマイクを確認してください。";
    QTest::newRow("Delete") << "Delete"
                            << "删除"
                            << "削除";
    QTest::newRow("input method note")
        << "Your input method uses this key too, and does not get it while Talvori runs:"
        << "输入法也用这个组合键，声笺 运行时它就收不到了："
        << "入力メソッドもこのキーを使っていますが、声笺 の実行中は入力メソッドに届きません：";
    QTest::newRow("last") << "Open System Settings and grant microphone access to Talvori."
                          << "请打开系统设置并授予 声笺 麦克风权限。"
                          << "システム設定を開いて 声笺 にマイクアクセスを許可してください。";
}

void TestL10n::tableEntries()
{
    QFETCH(QString, key);
    QFETCH(QString, chinese);
    QFETCH(QString, japanese);
    // value() gives an empty string for a missing key, so a key absent from a table fails with an
    // empty actual value.
    QCOMPARE(L10n::zh().value(key), chinese);
    QCOMPARE(L10n::ja().value(key), japanese);
}

void TestL10n::positionLabelsAreKeys()
{
    // Each position's raw value must be a Chinese key so it can be shown translated; together with
    // tablesHoldTheSameKeys this covers Japanese too.
    for (const auto position : allFloatingWindowPositions())
        QVERIFY2(L10n::zh().contains(rawValue(position)), qPrintable(rawValue(position)));
}

int main(int argc, char** argv)
{
    // This is checked before any application object is built, so the probe child reads only its
    // environment and runs no test setup.
    if (qEnvironmentVariableIsSet("L10N_PROBE"))
        return probe();
    QCoreApplication app(argc, argv);
    TestL10n test;
    // argc and argv are passed on, so test function names and options given on the command line
    // select what runs.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_l10n.moc"
