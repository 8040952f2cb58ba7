/*
 * Integration tests that run AudioRecorder over the real Qt capture, ffmpeg AAC writer and
 * microphone access inside a desktop session. Speech made once by espeak-ng is played into the
 * null sink while recording, and ffprobe and ffmpeg then check the file's codec, rate, channels,
 * duration and clean decoding. A silent recording is held to the same 0.05 level line, the meter
 * is checked on fixed samples, and pactl removes and restores the microphone to follow its loss
 * and return. The recording tests each build their own recorder stack and share only dir and
 * speech.
 */
#include "foundation/AudioRecorder.h"
#include "foundation/RecordingError.h"
#include "platform/SystemClock.h"
#include "platform/linux/FfmpegAacFileWriter.h"
#include "platform/linux/FfmpegLibrary.h"
#include "platform/linux/QtAudioCapture.h"
#include "platform/linux/QtMicrophoneAccess.h"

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

private:
    // Temporary folder for speech.wav and, in the last test, the recordings; it is removed with
    // the test object.
    QTemporaryDir dir;
    // Path of the synthesized WAV, set by initTestCase before any test plays it.
    QString speech;
};

void TestX11Audio::initTestCase()
{
    speech = dir.filePath(QStringLiteral("speech.wav"));
    // espeak-ng -w writes the sentence to the file, and a non-zero exit fails every test that
    // plays it.
    QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"),
                               {"-w", speech, "Hello world, this is a dictation test for the recorder."}),
             0);
    QtMicrophoneAccess microphone;
    // Fails early when the session's microphone is not authorized, before any recording is tried.
    QCOMPARE(microphone.status(), MicrophoneAccess::Status::authorized);
}

void TestX11Audio::speechGivesAPlayableClipAboveTheSilenceLine()
{
    QtAudioCapture capture;
    FfmpegLibrary ffmpeg; // loaded in the background when the recording starts
    FfmpegAacFileWriter writer(ffmpeg);
    QtMicrophoneAccess microphone;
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
    // The sound server's last buffers reach the capture; nothing shows when: a fixed wait.
    QTest::qWait(300);
    // The spoken sentence lasts over two seconds, so the elapsed recording time must reach at
    // least that.
    QVERIFY(recorder.recordingDuration() >= 2.0);
    const auto stopped = recorder.stopRecording();
    QCOMPARE(stopped, path);

    // On failure, the message prints the level that was measured.
    QVERIFY2(recorder.maxLevelDuringRecording() > 0.05f,
             qPrintable(QString::number(recorder.maxLevelDuringRecording())));
    QVERIFY(!recorder.recordingWasSilent());
    QVERIFY(QFileInfo(path).size() >= 1000);
    // The 0x0777 mask keeps the user, group and other bits, so the file must be readable and
    // writable by its owner only.
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);

    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    QVERIFY(ffprobe.waitForFinished(10000));
    QCOMPARE(ffprobe.exitCode(), 0);
    const QJsonObject info = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const QJsonObject stream = info[QStringLiteral("streams")].toArray().first().toObject();
    QCOMPARE(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
    // ffprobe's JSON gives sample_rate as a string and channels as a number.
    QCOMPARE(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("16000"));
    QCOMPARE(stream[QStringLiteral("channels")].toInt(), 1);
    QVERIFY(info[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble() >
            2.0);
    // Decodes to the end without errors.
    QProcess decode;
    // -xerror makes ffmpeg exit non-zero on the first decoding error, and -f null - decodes the
    // whole file without writing output.
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    QVERIFY(decode.waitForFinished(20000));
    QCOMPARE(decode.exitCode(), 0);

    AudioRecorder::cleanupRecording(path);
    QVERIFY(!QFileInfo::exists(path));
}

void TestX11Audio::silenceStaysBelowIt()
{
    QtAudioCapture capture;
    FfmpegLibrary ffmpeg; // loaded in the background when the recording starts
    FfmpegAacFileWriter writer(ffmpeg);
    QtMicrophoneAccess microphone;
    SystemClock clock;
    AudioRecorder recorder(capture, writer, microphone, clock);
    recorder.startRecording();
    QTest::qWait(1500); // records a while of silence: the time itself is the point
    const auto path = recorder.stopRecording();
    // stopRecording returns an optional path, and it must hold a value.
    QVERIFY(path);
    QVERIFY(recorder.recordingWasSilent());
    QVERIFY(recorder.maxLevelDuringRecording() < 0.05f);
    AudioRecorder::cleanupRecording(*path);
}

void TestX11Audio::metersOfKnownSamples()
{
    float average = 0, peak = 0;
    // 16384 / 32768 = 0.5 and 20·log10(0.5) ≈ -6.02 dB; every sample is equal, so average and peak
    // must both match.
    const QList<qint16> square(800, 16384); // half of full scale: -6 dB
    QtAudioCapture::meter(square.constData(), square.size(), &average, &peak);
    QVERIFY(qAbs(average + 6.02f) < 0.05f);
    QVERIFY(qAbs(peak + 6.02f) < 0.05f);
    const QList<qint16> zeros(800, 0);
    QtAudioCapture::meter(zeros.constData(), zeros.size(), &average, &peak);
    // All-zero samples give the floor value silencePower, not a logarithm of zero.
    QCOMPARE(average, AudioCapture::silencePower);
    // A null buffer with a count of zero also leaves the peak at the floor.
    QtAudioCapture::meter(nullptr, 0, &average, &peak);
    QCOMPARE(peak, AudioCapture::silencePower);
}

void TestX11Audio::microphoneGoingAndComingIsFollowed()
{
    // The session's only microphone is the remap source "vmic": unloading it unplugs it.
    const auto pactl = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        // True only if pactl ends within 10 s and exits with 0.
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    QtMicrophoneAccess microphone;
    QVERIFY(microphone.hasInputDevice());
    // The spy exists before the unload, so it counts the change the unload causes.
    QSignalSpy changed(&microphone, &MicrophoneAccess::inputDevicesChanged);
    QVERIFY(pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
    QTRY_VERIFY_WITH_TIMEOUT(!microphone.hasInputDevice(), 10000);
    // Announced to whoever listens (the wizard's page), whether or not Qt's backend does.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 3000);
    QCOMPARE(microphone.status(), MicrophoneAccess::Status::denied);
    // What a dictation says then: no microphone, not a permission.
    FfmpegLibrary ffmpeg;
    FfmpegAacFileWriter writer(ffmpeg);
    QtAudioCapture capture;
    SystemClock clock;
    // The recorder is built over the same microphone object that has just lost its device.
    AudioRecorder recorder(capture, writer, microphone, clock, dir.path());
    try {
        recorder.startRecording();
        QFAIL("recorded without a microphone");
    } catch (const RecordingError& e) {
        // The missing device is reported as noMicrophone, not as a permission failure.
        QCOMPARE(e.kind(), RecordingError::Kind::noMicrophone);
    }
    // Baseline taken so that the device coming back has to emit a fresh signal.
    const int before = changed.count();
    // Rebuilds vmic over vsink.monitor and makes it the default source, putting the session back
    // as the other tests expect.
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                   QStringLiteral("master=vsink.monitor"), QStringLiteral("source_name=vmic")}));
    QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")}));
    QTRY_VERIFY_WITH_TIMEOUT(microphone.hasInputDevice(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() > before, 3000);
}

QTEST_MAIN(TestX11Audio)
#include "tst_x11_audio.moc"
