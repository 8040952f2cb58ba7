#include "platform/linux/FfmpegAacFileWriter.h"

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

QByteArray sine(double seconds, double frequency, double amplitude)
{
    const int count = int(seconds * 16000);
    QByteArray pcm(count * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < count; ++i)
        samples[i] = qint16(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / 16000.0));
    return pcm;
}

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
    void writesPlayableAacAt16kMono();
    void createsOnlyNewPrivateFiles();
    void abortDeletesTheFile();
};

void TestAacFileWriter::writesPlayableAacAt16kMono()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    FfmpegAacFileWriter writer;
    QString error;
    QVERIFY2(writer.open(path, &error), qPrintable(error));
    QVERIFY(writer.isOpen());
    // Uneven pieces, as an input delivers them; an odd tail that fills no whole encoder frame.
    const QByteArray pcm = sine(1.5, 440, 0.5);
    for (qsizetype offset = 0; offset < pcm.size(); offset += 1234)
        QVERIFY(writer.write(pcm.mid(offset, 1234)));
    QVERIFY2(writer.finish(&error), qPrintable(error));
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
    QVERIFY(writer.open(second, &error));
    QVERIFY(writer.write(sine(0.2, 880, 0.3)));
    QVERIFY(writer.finish(&error));
    QCOMPARE(probe(second)[QStringLiteral("streams")].toArray().size(), 1);
}

void TestAacFileWriter::createsOnlyNewPrivateFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    FfmpegAacFileWriter writer;
    QString error;
    QVERIFY(writer.open(path, &error));
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    QVERIFY(writer.finish(&error));
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);

    // An existing file, or a link planted where the clip goes, is never written through.
    const QString planted = dir.filePath(QStringLiteral("planted.m4a"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile(target).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(target, planted));
    QVERIFY(!writer.open(planted, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!writer.open(path, &error));
    QCOMPARE(QFileInfo(target).size(), 0);
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestAacFileWriter::abortDeletesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.m4a"));
    FfmpegAacFileWriter writer;
    QString error;
    QVERIFY(writer.open(path, &error));
    QVERIFY(writer.write(sine(0.5, 440, 0.5)));
    writer.abort();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!writer.isOpen());
    QVERIFY(!writer.finish(&error));
}

QTEST_GUILESS_MAIN(TestAacFileWriter)
#include "tst_aac_file_writer.moc"
