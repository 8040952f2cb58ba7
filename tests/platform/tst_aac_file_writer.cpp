/*
 * Checks that FfmpegAacFileWriter turns 16 kHz mono 16-bit PCM into an AAC stream in an MP4-family
 * file, judged by running ffprobe on the result. The FfmpegLibrary is handed to the writer and may
 * load its API before, during or after the samples arrive; finish waits for it. Other tests check
 * that open creates a new file readable and writable only by the user and refuses existing paths
 * and links. They also check that abort removes the file, and that a library that fails to load is
 * reported by name, first at finish and then at open.
 */
#include "platform/linux/FfmpegAacFileWriter.h"
#include "platform/linux/FfmpegLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Builds 16-bit signed PCM at 16 kHz: seconds * 16000 samples of two bytes each, so 1.5 s gives
// 24000 samples and 48000 bytes.
QByteArray sine(double seconds, double frequency, double amplitude)
{
    const int count = int(seconds * 16000);
    QByteArray pcm(count * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < count; ++i)
        samples[i] = qint16(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / 16000.0));
    return pcm;
}

// Returns ffprobe's JSON, or an empty object if ffprobe fails, exits non-zero or takes longer than
// 10 s; the checks that follow then fail on the missing fields.
QJsonObject probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    if (!ffprobe.waitForFinished(10000) || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

} // namespace

class TestAacFileWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesPlayableAacAt16kMono_data();
    void writesPlayableAacAt16kMono();
    void createsOnlyNewPrivateFiles();
    void abortDeletesTheFile();
    void missingLibrariesAreAClearError();
};

// When FFmpeg's libraries are loaded, counted in samples of the recording (-1: before it starts;
// past its end: only when it finishes, which then waits for them).
void TestAacFileWriter::writesPlayableAacAt16kMono_data()
{
    QTest::addColumn<int>("loadedAt");
    QTest::newRow("loaded before the recording") << -1;
    // 9000 samples lie at byte 18000, so the wait happens before the chunk at offset 18510, the
    // first whose offset / 2 reaches 9000.
    QTest::newRow("loaded while recording") << 9000;
    // 100000 samples are beyond the 24000 the clip holds, so loading happens only inside finish.
    QTest::newRow("loaded when it finishes") << 100000;
}

void TestAacFileWriter::writesPlayableAacAt16kMono()
{
    QFETCH(int, loadedAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    FfmpegLibrary library;
    if (loadedAt < 0)
        QVERIFY(library.waitForApi(nullptr));
    FfmpegAacFileWriter writer(library);
    QString error;
    QVERIFY2(writer.open(path, &error), qPrintable(error));
    QVERIFY(writer.isOpen());
    QVERIFY(QFile::exists(path)); // the recording's file exists from its start
    // Uneven pieces, as an input delivers them; an odd tail that fills no whole encoder frame.
    const QByteArray pcm = sine(1.5, 440, 0.5);
    // Writes 1234-byte chunks: 38 full ones and a last one of 48000 - 38 * 1234 = 1108 bytes.
    for (qsizetype offset = 0; offset < pcm.size(); offset += 1234) {
        if (offset / 2 >= loadedAt && library.status() != FfmpegLibrary::Status::loaded)
            QVERIFY(library.waitForApi(nullptr));
        QVERIFY(writer.write(pcm.mid(offset, 1234)));
    }
    QVERIFY2(writer.finish(&error), qPrintable(error));
    QCOMPARE(library.status(), FfmpegLibrary::Status::loaded);
    QVERIFY(!writer.isOpen());

    const QJsonObject info = probe(path);
    const QJsonObject stream = info[QStringLiteral("streams")].toArray().first().toObject();
    QCOMPARE(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
    QCOMPARE(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("16000"));
    QCOMPARE(stream[QStringLiteral("channels")].toInt(), 1);
    QVERIFY(
        info[QStringLiteral("format")].toObject()[QStringLiteral("format_name")].toString().contains("mp4"));
    const double duration =
        info[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble();
    QVERIFY2(std::abs(duration - 1.5) < 0.1, qPrintable(QString::number(duration)));

    // The same writer makes the next clip.
    const QString second = dir.filePath(QStringLiteral("second.m4a"));
    // open after finish starts a new clip at another path with the same writer and library.
    QVERIFY(writer.open(second, &error));
    QVERIFY(writer.write(sine(0.2, 880, 0.3)));
    QVERIFY(writer.finish(&error));
    QCOMPARE(probe(second)[QStringLiteral("streams")].toArray().size(), 1);
}

void TestAacFileWriter::createsOnlyNewPrivateFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    FfmpegLibrary library;
    FfmpegAacFileWriter writer(library);
    QString error;
    QVERIFY(writer.open(path, &error));
    // The mask keeps the user, group and other bits of QFile::Permissions and drops the owner
    // bits; only read and write for the user may be set, both while writing and after finish.
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    QVERIFY(writer.finish(&error));
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);

    // An existing file, or a link planted where the clip goes, is never written through.
    const QString planted = dir.filePath(QStringLiteral("planted.m4a"));
    const QString target = dir.filePath(QStringLiteral("target"));
    // An empty file is created as the link target, so any write through the link would show as a
    // size above zero.
    QFile(target).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(target, planted));
    QVERIFY(!writer.open(planted, &error));
    QVERIFY(!error.isEmpty());
    // The first clip's path now exists, so opening it again is refused too, and its content
    // survives.
    QVERIFY(!writer.open(path, &error));
    QCOMPARE(QFileInfo(target).size(), 0);
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestAacFileWriter::abortDeletesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    FfmpegLibrary library;
    FfmpegAacFileWriter writer(library);
    QString error;
    // Aborted while the samples wait for the libraries, and once they are encoded.
    for (int loaded = 0; loaded < 2; ++loaded) {
        if (loaded)
            QVERIFY(library.waitForApi(nullptr));
        QVERIFY(writer.open(path, &error));
        QVERIFY(writer.write(sine(0.5, 440, 0.5)));
        writer.abort();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!writer.isOpen());
        // finish after abort fails because nothing is open any more.
        QVERIFY(!writer.finish(&error));
    }
}

void TestAacFileWriter::missingLibrariesAreAClearError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    // The library list names a file that does not exist, so loading fails.
    FfmpegLibrary library({QStringLiteral("libavformat-missing.so.1")});
    FfmpegAacFileWriter writer(library);
    QString error;
    // Found out when the recording finishes: no clip, and the reason names the library.
    QVERIFY(writer.open(path, &error));
    QVERIFY(writer.write(sine(0.2, 440, 0.5)));
    QVERIFY(!writer.finish(&error));
    QVERIFY2(error.contains(QLatin1String("libavformat-missing.so.1")), qPrintable(error));
    // The file that open created is removed when finish fails.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(library.status(), FfmpegLibrary::Status::failed);

    // Known already: the next recording is refused at once, and creates no file.
    error.clear();
    // With the status already failed, open reports the same library name and creates no file.
    QVERIFY(!writer.open(path, &error));
    QVERIFY2(error.contains(QLatin1String("libavformat-missing.so.1")), qPrintable(error));
    QVERIFY(!QFile::exists(path));
}

// No widgets are used here, so a non-GUI test application is enough.
QTEST_GUILESS_MAIN(TestAacFileWriter)
#include "tst_aac_file_writer.moc"
