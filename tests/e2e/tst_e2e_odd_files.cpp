#include "Accessible.h"
#include "TalvoriSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

// The real program with something other than a file of its own at one of its stored paths: the
// preferences, and the signed-in account's conversations and learned words. A named pipe there is
// never read (reading one waits for a writer that never comes): it is set aside, the user is told,
// and the program starts, answers and ends on SIGTERM. A link there to a file of someone else's is
// never written through: what it points to keeps its bytes and its mode.
enum class StoredFile { Preferences, Conversations, Vocabulary };
Q_DECLARE_METATYPE(StoredFile)

class TestE2EOddFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void namedPipeIsSetAsideAndTold_data();
    void namedPipeIsSetAsideAndTold();
    void linkLeavesItsTargetAlone_data();
    void linkLeavesItsTargetAlone();
    void cleanup();

private:
    static QString pathOf(StoredFile file);
    static QString binary()
    {
        return qEnvironmentVariable("TALVORI_BUILD_DIR") + QStringLiteral("/src/talvori");
    }
    static bool shows(const QString& text);
    // A second start hands over to the running program, which answers it, and leaves.
    static bool secondStartHandsOver();

    TalvoriSession session;
};

namespace {
const QString kUserId = QStringLiteral("user-e2e");
const QString kMainWindow = QStringLiteral("声笺");
// What the program adds to the name of a file it could not read when it moves it out of the way.
const QString kAside = QStringLiteral(".unreadable");

// A file as the program names it to the user: under the home folder as "~/...".
QString shownPlace(const QString& path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size()) : path;
}
} // namespace

QString TestE2EOddFiles::pathOf(StoredFile file)
{
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kova/");
    switch (file) {
    case StoredFile::Preferences:
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Talvori/Talvori.json");
    case StoredFile::Conversations:
        return data + QStringLiteral("chat_sessions_") + kUserId + QStringLiteral(".json");
    case StoredFile::Vocabulary:
        return data + QStringLiteral("memory_") + kUserId + QStringLiteral(".json");
    }
    return {};
}

bool TestE2EOddFiles::shows(const QString& text)
{
    for (const QString& shown : Accessible::texts(QStringLiteral("talvori")))
        if (shown.contains(text))
            return true;
    return false;
}

bool TestE2EOddFiles::secondStartHandsOver()
{
    QProcess second;
    second.start(binary(), {});
    return second.waitForFinished(30000) && second.exitStatus() == QProcess::NormalExit &&
           second.exitCode() == 0;
}

void TestE2EOddFiles::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    // The account the cached user names, so its conversations and learned words are the files above.
    const QJsonObject user{{"id", kUserId}, {"phone", "13800138000"}};
    QVERIFY(session.startService({QJsonObject{{"method", "GET"},
                                              {"path", "/api/me"},
                                              {"json", QJsonObject{{"user", user},
                                                                   {"usage", QJsonObject{{"totalChars", 0}}},
                                                                   {"warnings", QJsonArray()}}}}}));
    QVERIFY(session.storeToken(QStringLiteral("e2e-session-token")));
}

void TestE2EOddFiles::init()
{
    // Each row starts from a signed-in user with nothing else stored.
    for (const StoredFile file : {StoredFile::Preferences, StoredFile::Conversations})
        QVERIFY(QDir(QFileInfo(pathOf(file)).absolutePath()).removeRecursively());
    QVERIFY(session.writeDefaults());
    QVERIFY(QDir().mkpath(QFileInfo(pathOf(StoredFile::Conversations)).absolutePath()));
}

void TestE2EOddFiles::cleanup()
{
    QVERIFY(session.stopTalvori());
}

void TestE2EOddFiles::namedPipeIsSetAsideAndTold_data()
{
    QTest::addColumn<StoredFile>("file");
    // The window the start shows: without its preferences the program starts as for a new user.
    QTest::addColumn<QString>("window");
    // What the program tells of the file it set aside, with where the copy went when it says so.
    QTest::addColumn<QString>("told");

    QTest::newRow("preferences") << StoredFile::Preferences << QStringLiteral("Talvori Setup")
                                 << QStringLiteral("Your preferences file could not be read and was set "
                                                   "aside; the defaults are used.");
    QTest::newRow("conversations") << StoredFile::Conversations << kMainWindow
                                   << QStringLiteral("Your conversations file could not be read and was set "
                                                     "aside as: ") +
                                          shownPlace(pathOf(StoredFile::Conversations) + kAside);
    QTest::newRow("learned words") << StoredFile::Vocabulary << kMainWindow
                                   << QStringLiteral("Your learned words file could not be read and was set "
                                                     "aside as: ") +
                                          shownPlace(pathOf(StoredFile::Vocabulary) + kAside);
}

void TestE2EOddFiles::namedPipeIsSetAsideAndTold()
{
    QFETCH(StoredFile, file);
    QFETCH(QString, window);
    QFETCH(QString, told);
    const QString path = pathOf(file);
    const QString aside = path + kAside;
    QVERIFY(QFile::remove(path) || !QFileInfo::exists(path));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    QVERIFY(session.startTalvori());
    QVERIFY2(TalvoriSession::waitForWindow(window), qPrintable(session.talvoriOutput()));
    QVERIFY2(QTest::qWaitFor([&] { return shows(told); }, 20000),
             qPrintable(Accessible::texts(QStringLiteral("talvori")).join(QLatin1Char('\n'))));
    // The pipe itself took the new name, unopened; nothing at the path is a pipe any more.
    struct stat asideStat = {};
    QCOMPARE(::lstat(QFile::encodeName(aside).constData(), &asideStat), 0);
    QVERIFY(S_ISFIFO(asideStat.st_mode));
    struct stat pathStat = {};
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &pathStat) != 0 || S_ISREG(pathStat.st_mode));

    QVERIFY2(secondStartHandsOver(), qPrintable(session.talvoriOutput()));
    QVERIFY(session.stopTalvori());
}

void TestE2EOddFiles::linkLeavesItsTargetAlone_data()
{
    QTest::addColumn<StoredFile>("file");
    // What the file the link points to holds: something the program reads as its own.
    QTest::addColumn<QByteArray>("bytes");

    // Signed in (the cached account record is JSON kept as bytes) with setup complete.
    QTest::newRow("preferences")
        << StoredFile::Preferences
        << QByteArray(R"({"has_completed_setup": true, "keyboard_type": "windows", "kova_cached_user": )"
                      R"({"$bytes": "eyJpZCI6InVzZXItZTJlIiwicGhvbmUiOiIxMzgwMDEzODAwMCJ9"}})"
                      "\n");
    QTest::newRow("conversations") << StoredFile::Conversations << QByteArray("[]\n");
    QTest::newRow("learned words") << StoredFile::Vocabulary
                                   << QByteArray(R"({"version": 1, "rules": [], "pending": []})"
                                                 "\n");
}

void TestE2EOddFiles::linkLeavesItsTargetAlone()
{
    QFETCH(StoredFile, file);
    QFETCH(QByteArray, bytes);
    const QString path = pathOf(file);
    // Outside the program's folders, readable by all, as another program's file is.
    const QString target = session.dir() + QStringLiteral("/elsewhere-") + QFileInfo(path).fileName();
    QFile::remove(target);
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes), bytes.size());
    out.close();
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    QVERIFY(QFile::remove(path) || !QFileInfo::exists(path));
    QVERIFY(QFile::link(target, path));

    QVERIFY(session.startTalvori());
    QVERIFY2(TalvoriSession::waitForWindow(kMainWindow), qPrintable(session.talvoriOutput()));
    QVERIFY2(secondStartHandsOver(), qPrintable(session.talvoriOutput()));
    QVERIFY(session.stopTalvori());

    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    struct stat targetStat = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &targetStat), 0);
    QCOMPARE(targetStat.st_mode & 07777, mode_t(0644));
}

QTEST_MAIN(TestE2EOddFiles)
#include "tst_e2e_odd_files.moc"
