#include "foundation/AudioRecorder.h"
#include "foundation/RecordingError.h"
#include "platform/Clock.h"
#include "platform/linux/FfmpegAacFileWriter.h"
#include "platform/linux/FfmpegLibrary.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseMicrophoneAccess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Records from the session's default source, which hears whatever plays into the null sink.
class TestX11Audio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void speechGivesAPlayableClipAboveTheSilenceLine();
    void silenceStaysBelowIt();
    void metersOfKnownSamples();
    void microphoneGoingAndComingIsFollowed();
    void noSoundServerMeansNoMicrophone_data();
    void noSoundServerMeansNoMicrophone();
    void streamOnlyWhileCapturing();

private:
    QTemporaryDir dir;
    QString speech;
};

void TestX11Audio::initTestCase()
{
    speech = dir.filePath(QStringLiteral("speech.wav"));
    QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"),
                               {"-w", speech, "Hello world, this is a dictation test for the recorder."}),
             0);
    PulseConnection soundServer;
    PulseMicrophoneAccess microphone(soundServer);
    QCOMPARE(microphone.status(), MicrophoneAccess::Status::authorized);
}

void TestX11Audio::speechGivesAPlayableClipAboveTheSilenceLine()
{
    PulseConnection soundServer;
    PulseAudioCapture capture(soundServer);
    FfmpegLibrary ffmpeg; // loaded in the background when the recording starts
    FfmpegAacFileWriter writer(ffmpeg);
    PulseMicrophoneAccess microphone(soundServer);
    SystemClock clock;
    AudioRecorder recorder(capture, writer, microphone, clock);
    // The microphone is looked for once the event loop runs.
    QTRY_VERIFY(recorder.hasPermission());
    const QString path = recorder.startRecording();
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("kova_recording_")));
    QProcess player;
    player.start(QStringLiteral("paplay"), {"-d", "vsink", speech});
    QVERIFY(player.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(player.exitCode(), 0);
    QTest::qWait(300);
    QVERIFY(recorder.recordingDuration() >= 2.0);
    const auto stopped = recorder.stopRecording();
    QCOMPARE(stopped, path);

    QVERIFY2(recorder.maxLevelDuringRecording() > 0.05f,
             qPrintable(QString::number(recorder.maxLevelDuringRecording())));
    QVERIFY(!recorder.recordingWasSilent());
    QVERIFY(QFileInfo(path).size() >= 1000);
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);

    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    QVERIFY(ffprobe.waitForFinished(10000));
    QCOMPARE(ffprobe.exitCode(), 0);
    const QJsonObject info = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const QJsonObject stream = info[QStringLiteral("streams")].toArray().first().toObject();
    QCOMPARE(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
    QCOMPARE(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("16000"));
    QCOMPARE(stream[QStringLiteral("channels")].toInt(), 1);
    QVERIFY(info[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble() >
            2.0);
    // Decodes to the end without errors.
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    QVERIFY(decode.waitForFinished(20000));
    QCOMPARE(decode.exitCode(), 0);

    AudioRecorder::cleanupRecording(path);
    QVERIFY(!QFileInfo::exists(path));
}

void TestX11Audio::silenceStaysBelowIt()
{
    PulseConnection soundServer;
    PulseAudioCapture capture(soundServer);
    FfmpegLibrary ffmpeg; // loaded in the background when the recording starts
    FfmpegAacFileWriter writer(ffmpeg);
    PulseMicrophoneAccess microphone(soundServer);
    SystemClock clock;
    AudioRecorder recorder(capture, writer, microphone, clock);
    recorder.startRecording();
    QTest::qWait(1500);
    const auto path = recorder.stopRecording();
    QVERIFY(path);
    QVERIFY(recorder.recordingWasSilent());
    QVERIFY(recorder.maxLevelDuringRecording() < 0.05f);
    AudioRecorder::cleanupRecording(*path);
}

void TestX11Audio::metersOfKnownSamples()
{
    float average = 0, peak = 0;
    const QList<qint16> square(800, 16384); // half of full scale: -6 dB
    PulseAudioCapture::meter(square.constData(), square.size(), &average, &peak);
    QVERIFY(qAbs(average + 6.02f) < 0.05f);
    QVERIFY(qAbs(peak + 6.02f) < 0.05f);
    const QList<qint16> zeros(800, 0);
    PulseAudioCapture::meter(zeros.constData(), zeros.size(), &average, &peak);
    QCOMPARE(average, AudioCapture::silencePower);
    PulseAudioCapture::meter(nullptr, 0, &average, &peak);
    QCOMPARE(peak, AudioCapture::silencePower);
}

void TestX11Audio::microphoneGoingAndComingIsFollowed()
{
    // The session's only microphone is the remap source "vmic": unloading it unplugs it.
    const auto pactl = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    PulseConnection soundServer;
    PulseMicrophoneAccess microphone(soundServer);
    QVERIFY(microphone.hasInputDevice());
    QSignalSpy changed(&microphone, &MicrophoneAccess::inputDevicesChanged);
    QVERIFY(pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
    QTRY_VERIFY_WITH_TIMEOUT(!microphone.hasInputDevice(), 10000);
    // Announced to whoever listens (the wizard's page).
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 3000);
    QCOMPARE(microphone.status(), MicrophoneAccess::Status::denied);
    // What a dictation says then: no microphone, not a permission.
    FfmpegLibrary ffmpeg;
    FfmpegAacFileWriter writer(ffmpeg);
    PulseAudioCapture capture(soundServer);
    SystemClock clock;
    AudioRecorder recorder(capture, writer, microphone, clock, dir.path());
    try {
        recorder.startRecording();
        QFAIL("recorded without a microphone");
    } catch (const RecordingError& e) {
        QCOMPARE(e.kind(), RecordingError::Kind::noMicrophone);
    }
    const int before = changed.count();
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                   QStringLiteral("master=vsink.monitor"), QStringLiteral("source_name=vmic")}));
    QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")}));
    QTRY_VERIFY_WITH_TIMEOUT(microphone.hasInputDevice(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() > before, 3000);
}

namespace {
// The record streams open on the sound server (the desktop shows a microphone in use while any is).
int sourceOutputs()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return -1;
    const QByteArray out = pactl.readAllStandardOutput().trimmed();
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}
} // namespace

void TestX11Audio::noSoundServerMeansNoMicrophone_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("reason");
    QTest::newRow("server not running") << QStringLiteral("libpulse.so.0") << QByteArray("unix:/nonexistent")
                                        << QStringLiteral("The sound server could not be reached");
    QTest::newRow("library missing") << QStringLiteral("libpulse-missing.so.0") << QByteArray()
                                     << QStringLiteral("libpulse-missing.so.0");
}

void TestX11Audio::noSoundServerMeansNoMicrophone()
{
    QFETCH(QString, library);
    QFETCH(QByteArray, server);
    QFETCH(QString, reason);
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    if (!server.isEmpty())
        qputenv("PULSE_SERVER", server);
    PulseConnection soundServer(library);
    QString error;
    const bool connected = soundServer.ensureConnected(&error);
    if (!server.isEmpty() && savedServer.isEmpty())
        qunsetenv("PULSE_SERVER");
    else if (!server.isEmpty())
        qputenv("PULSE_SERVER", savedServer);
    QVERIFY(!connected);
    QVERIFY2(error.contains(reason), qPrintable(error));

    // A dictation then says there is no microphone, and the capture that will not start says why.
    PulseMicrophoneAccess microphone(soundServer);
    if (server.isEmpty()) {
        QCOMPARE(microphone.status(), MicrophoneAccess::Status::denied);
        QVERIFY(!microphone.hasInputDevice());
        FfmpegLibrary ffmpeg;
        FfmpegAacFileWriter writer(ffmpeg);
        PulseAudioCapture capture(soundServer);
        QVERIFY(!capture.start(&error));
        QCOMPARE(error, QStringLiteral("No audio input device is available."));
        SystemClock clock;
        AudioRecorder recorder(capture, writer, microphone, clock, dir.path());
        try {
            recorder.startRecording();
            QFAIL("recorded without a sound server");
        } catch (const RecordingError& e) {
            QCOMPARE(e.kind(), RecordingError::Kind::noMicrophone);
        }
    } else {
        // The server that was away is there now: the next question connects again and finds it.
        QVERIFY(microphone.hasInputDevice());
        QCOMPARE(microphone.status(), MicrophoneAccess::Status::authorized);
    }
}

void TestX11Audio::streamOnlyWhileCapturing()
{
    const int baseline = sourceOutputs();
    QVERIFY(baseline >= 0);
    PulseConnection soundServer;
    PulseMicrophoneAccess microphone(soundServer);
    // Connected and following the inputs, yet recording nothing: no microphone shown in use.
    QVERIFY(microphone.hasInputDevice());
    QCOMPARE(sourceOutputs(), baseline);
    PulseAudioCapture capture(soundServer);
    QSignalSpy pcm(&capture, &AudioCapture::pcm);
    QString error;
    QVERIFY2(capture.start(&error), qPrintable(error));
    QVERIFY(capture.isCapturing());
    QTRY_COMPARE(sourceOutputs(), baseline + 1);
    // Samples of the asked format arrive, in whole 16-bit samples.
    QTRY_VERIFY(pcm.count() >= 2);
    for (const QList<QVariant>& arguments : pcm)
        QCOMPARE(arguments.at(0).toByteArray().size() % 2, 0);
    capture.stop();
    QVERIFY(!capture.isCapturing());
    QTRY_COMPARE(sourceOutputs(), baseline);
    // Started again on the same connection.
    QVERIFY2(capture.start(&error), qPrintable(error));
    QTRY_COMPARE(sourceOutputs(), baseline + 1);
}

QTEST_MAIN(TestX11Audio)
#include "tst_x11_audio.moc"
