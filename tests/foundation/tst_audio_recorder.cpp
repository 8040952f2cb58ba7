/*
 * Checks AudioRecorder against fake audio capture, a fake file writer, fake microphone access and
 * a manual clock, so time passes and audio arrives only when a test pushes them. init gives each
 * test fresh fakes and a recorder that writes into a new temporary folder. play then moves the
 * clock and delivers silent buffers at a steady period, which is how meter timing, levels and
 * silence are driven. The tests cover the decibel-to-level mapping, the reading rate, duration
 * text and the length limit, what stop and cancel leave on disk, refused and failed starts, clip
 * names, and the per-run clip folders under the temporary directory.
 */
#include "FakeAacFileWriter.h"
#include "FakeAudioCapture.h"
#include "FakeMicrophoneAccess.h"
#include "ManualClock.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/RecordingError.h"
#include "ui/UiStyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

class TestAudioRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void levelForPower_data();
    void levelForPower();
    void levelsFollowTheMetersAsSamplesArrive();
    void meterReadingsAtMostTwentyASecond_data();
    void meterReadingsAtMostTwentyASecond();
    void silenceIsBelowFivePercent_data();
    void silenceIsBelowFivePercent();
    void formattedDuration_data();
    void formattedDuration();
    void durationTicksOnceASecond();
    void limitFiresOncePerClip();
    void stopKeepsTheCompleteFileAndCancelDeletesIt();
    void stopWithoutAClipReturnsNothing();
    void permissionIsReadOnceTheEventLoopRuns();
    void startWithoutPermissionMakesNoFile_data();
    void startWithoutPermissionMakesNoFile();
    void noMicrophoneIsToldShortly();
    void startFailsWhenTheInputOrFileCannotOpen_data();
    void startFailsWhenTheInputOrFileCannotOpen();
    void unfinishedFileIsNotHandedOn();
    void clipNamesCarryTheTimeAndDiffer();
    void privateFolderWhenNoneIsGiven();
    void foldersLeftByEndedRunsAreRemovedAtStart();

private:
    // Lists only regular files directly in the recorder's folder, so a test can check that a
    // refused or failed start left no clip behind.
    QStringList clipsOnDisk() const { return QDir(dir->path()).entryList(QDir::Files); }
    // The input hands over a buffer every `period` for `span`.
    void play(std::chrono::milliseconds span, std::chrono::milliseconds period = 20ms)
    {
        // The loop stops once another full period would pass span: play(1000ms, 30ms) delivers 33
        // buffers, the last at 990 ms. Each buffer holds 32 bytes per millisecond of its period,
        // so 640 bytes at 20 ms. The clock moves before each delivery, so the recorder sees every
        // buffer at its arrival time.
        for (auto played = 0ms; played + period <= span; played += period) {
            clock->advance(period);
            capture->deliver(QByteArray(int(period.count()) * 32, '\0'));
        }
    }

    // init builds the recorder from these objects, so each test gets a new set and a clock that
    // starts afresh for timing and clip-name checks.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<FakeAudioCapture> capture;
    std::unique_ptr<FakeAacFileWriter> writer;
    std::unique_ptr<FakeMicrophoneAccess> microphone;
    std::unique_ptr<AudioRecorder> recorder;
};

void TestAudioRecorder::init()
{
    // A new temporary folder per test keeps one test's clips out of the next test's clipsOnDisk.
    dir = std::make_unique<QTemporaryDir>();
    clock = std::make_unique<ManualClock>();
    capture = std::make_unique<FakeAudioCapture>();
    writer = std::make_unique<FakeAacFileWriter>();
    microphone = std::make_unique<FakeMicrophoneAccess>();
    recorder = std::make_unique<AudioRecorder>(*capture, *writer, *microphone, *clock, dir->path());
}

void TestAudioRecorder::cleanup()
{
    // Only the recorder is destroyed here, while the fakes it was built from still exist; the
    // others are replaced by the next init.
    recorder.reset();
}

void TestAudioRecorder::levelForPower_data()
{
    QTest::addColumn<float>("decibels");
    QTest::addColumn<float>("level");
    // The rows fit a straight line from 0 at -60 dB to 1 at 0 dB, clamped at both ends: -6 dB
    // gives (60 - 6) / 60 = 0.9, -70 and -160 give 0, and +2 gives 1.
    QTest::newRow("-30 dB is half") << -30.0f << 0.5f;
    QTest::newRow("-60 dB is nothing") << -60.0f << 0.0f;
    QTest::newRow("below -60 dB") << -70.0f << 0.0f;
    QTest::newRow("silence") << -160.0f << 0.0f;
    QTest::newRow("-6 dB") << -6.0f << 0.9f;
    QTest::newRow("0 dB is full") << 0.0f << 1.0f;
    QTest::newRow("above full scale") << 2.0f << 1.0f;
}

void TestAudioRecorder::levelForPower()
{
    QFETCH(float, decibels);
    QFETCH(float, level);
    // QCOMPARE compares floats fuzzily, so small rounding in the mapping still passes.
    QCOMPARE(AudioRecorder::levelForPower(decibels), level);
}

void TestAudioRecorder::levelsFollowTheMetersAsSamplesArrive()
{
    recorder->startRecording();
    capture->average = -30;
    capture->peak = -6;
    // 49 ms is one short of the first reading being due, so the 1568-byte buffer (49 ms at 32
    // bytes a millisecond) is written but not metered.
    clock->advance(49ms);
    capture->deliver(QByteArray(1568, '\0'));
    QCOMPARE(capture->meterUpdates, 0); // too soon after the start
    QCOMPARE(recorder->audioLevel(), 0.0f);
    clock->advance(100ms); // no samples, no reading, however long
    QCOMPARE(capture->meterUpdates, 0);
    // Arriving 149 ms after the start, this buffer is the first past the due time and takes the
    // reading: a -30 dB average gives level 0.5 and a -6 dB peak gives 0.9.
    capture->deliver(QByteArray(3200, '\0'));
    QCOMPARE(capture->meterUpdates, 1);
    QCOMPARE(writer->written.size(), 1568 + 3200); // every buffer still reaches the file
    QCOMPARE(recorder->audioLevel(), 0.5f);
    QCOMPARE(recorder->peakLevel(), 0.9f);
    // The clip's highest level follows the average, not the peak.
    QCOMPARE(recorder->maxLevelDuringRecording(), 0.5f);

    // A loud peak over a quiet average raises the peak, not the clip's highest level.
    capture->average = -54;
    // At -54 dB the average is (60 - 54) / 60 = 0.1, and the 0 dB peak is 1.0.
    capture->peak = 0;
    play(40ms); // the next reading is due 50 ms after the last
    QCOMPARE(capture->meterUpdates, 1);
    // Buffers at 169 and 189 ms fall before 199 ms, which is the first reading plus 50, and the
    // one at 209 ms reads. The due time counts from the late reading, not from the 150 ms step,
    // which would have read at 169.
    play(20ms);
    QCOMPARE(capture->meterUpdates, 2);
    QCOMPARE(recorder->audioLevel(), 0.1f);
    QCOMPARE(recorder->peakLevel(), 1.0f);
    // 0.1 is below the 0.5 already seen, so the highest level stays.
    QCOMPARE(recorder->maxLevelDuringRecording(), 0.5f);

    QSignalSpy levelChanged(recorder.get(), &AudioRecorder::audioLevelChanged);
    play(100ms); // same readings: no change reported
    QCOMPARE(levelChanged.count(), 0);

    // What the input still buffers when it stops goes to the file, not to the meters.
    const int readings = capture->meterUpdates;
    capture->average = 0;
    // The fake holds this until the stop and then hands it over; the average is set to 0 dB so
    // that any reading of it would show as a changed level.
    capture->pendingAtStop = QByteArray(640, '\0');
    // 200 ms passes, so a reading would be due if the pending buffer were metered.
    clock->advance(200ms);
    recorder->stopRecording();
    QCOMPARE(capture->meterUpdates, readings);
    // Stopping drops the live levels to 0.
    QCOMPARE(recorder->audioLevel(), 0.0f);
    QCOMPARE(recorder->peakLevel(), 0.0f);
    QCOMPARE(recorder->maxLevelDuringRecording(), 0.5f); // kept for the silence check
    // No timer of the recorder is left on the manual clock once it has stopped.
    QCOMPARE(clock->activeTimerCount(), 0);
    capture->deliver(QByteArray(640, '\0')); // late samples after the stop: no reading
    QCOMPARE(capture->meterUpdates, readings);
}

void TestAudioRecorder::meterReadingsAtMostTwentyASecond_data()
{
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("readings");
    // Over one second, buffers every period: readings on the first buffer of each 50 ms step.
    QTest::newRow("10 ms buffers") << 10 << 20;
    QTest::newRow("20 ms buffers: never falls behind the 50 ms steps") << 20 << 20;
    QTest::newRow("50 ms buffers") << 50 << 20;
    // Readings fall at 60, 120, 150, 210, 270, 300 ms and so on. Each is due 50 ms after the one
    // before, or 50 ms after the reading if that time is not later than the reading, and the first
    // buffer at or after that time takes it. Buffers end at 990 ms, so the 1000 ms step is missed
    // and 19 remain.
    QTest::newRow("30 ms buffers: on the 50 ms steps, none skipped") << 30 << 19;
    // Each 100 ms buffer is past the due time, so each takes one reading, at 100, 200 and on to
    // 1000 ms, and the skipped 50 ms steps are not made up.
    QTest::newRow("100 ms buffers: one reading each, no catching up") << 100 << 10;
    QTest::newRow("250 ms buffers") << 250 << 4;
}

void TestAudioRecorder::meterReadingsAtMostTwentyASecond()
{
    QFETCH(int, periodMs);
    QFETCH(int, readings);
    recorder->startRecording();
    // The period goes to play, so the buffer size scales with it as well.
    play(1000ms, std::chrono::milliseconds(periodMs));
    QCOMPARE(capture->meterUpdates, readings);
    recorder->stopRecording();
}

void TestAudioRecorder::silenceIsBelowFivePercent_data()
{
    QTest::addColumn<float>("loudest");
    QTest::addColumn<bool>("silent");
    // -57 dB is (60 - 57) / 60 = 0.05, exactly the threshold, which counts as not silent; -57.1 dB
    // falls just under it.
    QTest::newRow("never above -57 dB reaches exactly 0.05") << -57.0f << false;
    QTest::newRow("just below") << -57.1f << true;
    QTest::newRow("nothing") << -160.0f << true;
    QTest::newRow("speech") << -20.0f << false;
}

void TestAudioRecorder::silenceIsBelowFivePercent()
{
    QFETCH(float, loudest);
    QFETCH(bool, silent);
    recorder->startRecording();
    capture->average = -80;
    play(100ms);
    capture->average = loudest;
    // The quiet stretches at -80 and -90 dB map to 0, so only these 60 ms can raise the clip's
    // highest level. Buffers arrive at 120, 140 and 160 ms, and the last takes the reading due at
    // 150 ms.
    play(60ms);
    capture->average = -90;
    play(100ms);
    recorder->stopRecording();
    // Read after the stop, since the clip's highest level is kept past it.
    QCOMPARE(recorder->recordingWasSilent(), silent);
}

void TestAudioRecorder::formattedDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0.0 << "00:00";
    // Seconds are cut to whole seconds, not rounded.
    QTest::newRow("fractions dropped") << 59.9 << "00:59";
    QTest::newRow("one minute one") << 61.0 << "01:01";
    // 290 s is the length at which maxDurationReached fires, as limitFiresOncePerClip shows.
    QTest::newRow("the limit") << 290.0 << "04:50";
    // Minutes are not wrapped into hours: 3723 s is 62 minutes and 3 seconds.
    QTest::newRow("over an hour") << 3723.0 << "62:03";
}

void TestAudioRecorder::formattedDuration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(AudioRecorder::formattedDuration(seconds), text);
}

void TestAudioRecorder::durationTicksOnceASecond()
{
    // Moving the clock before the start shows that the start time and the duration come from the
    // clock, not from zero.
    clock->advance(5s);
    recorder->startRecording();
    QCOMPARE(recorder->recordingStartTime(), clock->now());
    clock->advance(999ms);
    // Duration counts whole seconds: 999 ms still reads 0.
    QCOMPARE(recorder->recordingDuration(), 0.0);
    clock->advance(60s);
    // 60.999 s reads 60; one more millisecond makes 61 s, formatted as 01:01.
    QCOMPARE(recorder->recordingDuration(), 60.0);
    clock->advance(1ms);
    QCOMPARE(recorder->formattedDuration(), QStringLiteral("01:01"));
    recorder->cancelRecording();
    // Cancelling resets the duration.
    QCOMPARE(recorder->recordingDuration(), 0.0);
}

void TestAudioRecorder::limitFiresOncePerClip()
{
    int fired = 0;
    QObject::connect(recorder.get(), &AudioRecorder::maxDurationReached, [&] { ++fired; });
    recorder->startRecording();
    clock->advance(289s);
    QCOMPARE(fired, 0);
    // The signal fires when 290 s have passed, not before.
    clock->advance(1s);
    QCOMPARE(fired, 1);
    QVERIFY(recorder->isRecording()); // the owner stops it
    clock->advance(10s);
    // More time in the same clip does not fire it again.
    QCOMPARE(fired, 1);
    recorder->stopRecording();

    // A new clip arms the limit again, and it fires after that clip's own 290 s.
    recorder->startRecording();
    clock->advance(290s);
    QCOMPARE(fired, 2);
    recorder->stopRecording();
}

void TestAudioRecorder::stopKeepsTheCompleteFileAndCancelDeletesIt()
{
    QSignalSpy recordingChanged(recorder.get(), &AudioRecorder::isRecordingChanged);
    const QString path = recorder->startRecording();
    QVERIFY(recorder->isRecording());
    QVERIFY(capture->isCapturing());
    capture->deliver(QByteArray("abcd"));
    // Bytes the input still holds at the stop must reach the file before stopRecording returns.
    capture->pendingAtStop = QByteArray("ef");
    const auto stopped = recorder->stopRecording();
    QCOMPARE(stopped, path);
    // Complete when stop returns, with what the input still held.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("abcdef"));
    // finishCount shows the writer was finished exactly once.
    QCOMPARE(writer->finishCount, 1);
    QVERIFY(!recorder->isRecording());
    QVERIFY(!capture->isCapturing());
    // One change on the start, one on the stop.
    QCOMPARE(recordingChanged.count(), 2);

    const QString second = recorder->startRecording();
    capture->deliver(QByteArray("xy"));
    // Cancelling removes the running clip's file.
    recorder->cancelRecording();
    QVERIFY(!QFile::exists(second));
    QVERIFY(QFile::exists(path)); // the finished clip belongs to its flow until cleaned up
    AudioRecorder::cleanupRecording(path);
    QVERIFY(!QFile::exists(path));
    AudioRecorder::cleanupRecording(path); // already gone: fine
}

void TestAudioRecorder::stopWithoutAClipReturnsNothing()
{
    // With no clip running, stop gives nullopt rather than a path, and so does a second stop after
    // a successful one.
    QCOMPARE(recorder->stopRecording(), std::nullopt);
    recorder->startRecording();
    QVERIFY(recorder->stopRecording());
    QCOMPARE(recorder->stopRecording(), std::nullopt);
    recorder->cancelRecording(); // nothing running: only resets
    QVERIFY(!recorder->isRecording());
}

void TestAudioRecorder::permissionIsReadOnceTheEventLoopRuns()
{
    // Asking for the inputs talks to the sound server: not while the first window is being built.
    AudioRecorder later(*capture, *writer, *microphone, *clock, dir->path());
    // The spy counts how often the permission is announced; it must be exactly once.
    QSignalSpy changed(&later, &AudioRecorder::hasPermissionChanged);
    QVERIFY(!later.hasPermission());
    // QTRY_VERIFY spins the event loop until the check passes or times out, and that is when the
    // recorder reads the permission.
    QTRY_VERIFY(later.hasPermission());
    QCOMPARE(changed.count(), 1);

    // A recording asked for before then reads it for itself.
    AudioRecorder early(*capture, *writer, *microphone, *clock, dir->path());
    // A start before the event loop has run reads the permission itself, so the start succeeds and
    // hasPermission is already true.
    QVERIFY(!early.startRecording().isEmpty());
    QVERIFY(early.hasPermission());
    early.cancelRecording();
}

void TestAudioRecorder::startWithoutPermissionMakesNoFile_data()
{
    QTest::addColumn<MicrophoneAccess::Status>("status");
    QTest::addColumn<bool>("inputDevice");
    QTest::addColumn<RecordingError::Kind>("kind");
    QTest::addColumn<QString>("logged");
    using Kind = RecordingError::Kind;
    const QString noAccess = QStringLiteral("Recording not started: no microphone access");
    QTest::newRow("undecided") << MicrophoneAccess::Status::notDetermined << true << Kind::noPermission
                               << noAccess;
    QTest::newRow("denied") << MicrophoneAccess::Status::denied << true << Kind::noPermission << noAccess;
    QTest::newRow("restricted") << MicrophoneAccess::Status::restricted << true << Kind::noPermission
                                << noAccess;
    // No microphone at all: its own error, not a permission.
    QTest::newRow("no microphone") << MicrophoneAccess::Status::authorized << false << Kind::noMicrophone
                                   << "Recording not started: no microphone";
}

void TestAudioRecorder::startWithoutPermissionMakesNoFile()
{
    QFETCH(MicrophoneAccess::Status, status);
    QFETCH(bool, inputDevice);
    QFETCH(RecordingError::Kind, kind);
    QFETCH(QString, logged);
    microphone->current = status;
    microphone->inputDevice = inputDevice;
    // Told once in the log, as it is to the user.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
    // Every row must throw; reaching QFAIL means the recorder started despite the status.
    try {
        recorder->startRecording();
        QFAIL("started without permission");
    } catch (const RecordingError& e) {
        QCOMPARE(e.kind(), kind);
    }
    // The microphone is put back here, so the later start depends only on the status.
    microphone->inputDevice = true;
    QVERIFY(!recorder->hasPermission());
    // A refused start must leave no file, no capture started and no recording.
    QVERIFY(clipsOnDisk().isEmpty());
    QCOMPARE(capture->startCount, 0);
    QVERIFY(!recorder->isRecording());

    microphone->current = MicrophoneAccess::Status::authorized; // granted later in the settings
    // The same recorder reads the status again at the next start instead of keeping the refusal.
    recorder->startRecording();
    QVERIFY(recorder->hasPermission());
}

// Without a microphone the error is its own, and short: in every language it fits one line of the
// floating pill's width (240, padded 16 each side); the pill itself cuts what does not fit between
// its icon and chevron.
void TestAudioRecorder::noMicrophoneIsToldShortly()
{
    microphone->current = MicrophoneAccess::Status::authorized;
    microphone->inputDevice = false;
    QTest::ignoreMessage(QtWarningMsg, "Recording not started: no microphone");
    try {
        recorder->startRecording();
        QFAIL("started without a microphone");
    } catch (const RecordingError& e) {
        QCOMPARE(e.kind(), RecordingError::Kind::noMicrophone);
        QCOMPARE(e.description(), QStringLiteral("No microphone found"));
        // The check measures with a 13-point DemiBold system font; 240 - 2 * 16 leaves 208 pixels.
        const QFontMetrics title(UiStyle::systemFont(13, QFont::DemiBold));
        for (const QString& text :
             {e.description(), L10n::zh().value(e.description()), L10n::ja().value(e.description())}) {
            QVERIFY(!text.isEmpty());
            QVERIFY2(title.horizontalAdvance(text) <= 240 - 2 * 16, qPrintable(text));
        }
    }
}

void TestAudioRecorder::startFailsWhenTheInputOrFileCannotOpen_data()
{
    QTest::addColumn<QString>("captureError");
    QTest::addColumn<QString>("writerError");
    QTest::addColumn<QString>("logged");
    // The log names the step, never the reason's text (it can name the clip's file).
    QTest::newRow("no input") << "The audio input could not be opened."
                              << ""
                              << "Recording not started: the input could not be opened";
    // The writer's error names a file path, which is why the logged line stays generic.
    QTest::newRow("no file") << ""
                             << "Cannot create the recording file /tmp/x/kova_recording_1.m4a"
                             << "Recording not started: the clip's file could not be opened";
}

void TestAudioRecorder::startFailsWhenTheInputOrFileCannotOpen()
{
    QFETCH(QString, captureError);
    QFETCH(QString, writerError);
    QFETCH(QString, logged);
    // Each row sets one of the two errors and leaves the other empty.
    capture->startError = captureError;
    writer->openError = writerError;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
    try {
        recorder->startRecording();
        QFAIL("started");
    } catch (const RecordingError& e) {
        QCOMPARE(e.kind(), RecordingError::Kind::setupFailed);
        // The description carries the reason: the input's error when one is set, otherwise the
        // file's.
        QCOMPARE(e.description(), QStringLiteral("Failed to start recording: ") +
                                      (captureError.isEmpty() ? writerError : captureError));
        QCOMPARE(e.recoverySuggestion(),
                 QStringLiteral("Try closing other apps that may be using the microphone."));
    }
    QVERIFY(!recorder->isRecording());
    QVERIFY(clipsOnDisk().isEmpty());
    // A failed start leaves no timer running and no clip that stop could return.
    QCOMPARE(clock->activeTimerCount(), 0);
    QCOMPARE(recorder->stopRecording(), std::nullopt);
}

void TestAudioRecorder::unfinishedFileIsNotHandedOn()
{
    // The writer is made to fail when finishing, so the clip stays incomplete.
    writer->failFinish = true;
    const QString path = recorder->startRecording();
    capture->deliver(QByteArray(4000, 'x'));
    // A clip whose file could not be finished is not returned, and its file is removed.
    QCOMPARE(recorder->stopRecording(), std::nullopt);
    QVERIFY(!QFile::exists(path));
}

void TestAudioRecorder::clipNamesCarryTheTimeAndDiffer()
{
    // The time part of the name follows the clock: 123 ms in shows as .123, and 400 ms later as
    // .523.
    clock->advance(123ms);
    const QString first = recorder->startRecording();
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("kova_recording_1767258000.123.m4a"));
    QCOMPARE(QFileInfo(first).absolutePath(), QDir(dir->path()).absolutePath());
    recorder->stopRecording();
    clock->advance(400ms);
    const QString second = recorder->startRecording();
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("kova_recording_1767258000.523.m4a"));
    recorder->stopRecording();
    // Same instant again: a name not yet taken.
    const QString third = recorder->startRecording();
    QVERIFY(third != second);
    // The third name only has to differ and keep the same time prefix; its exact form is not
    // pinned.
    QVERIFY(QFileInfo(third).fileName().startsWith(QStringLiteral("kova_recording_1767258000.5")));
    recorder->stopRecording();
}

void TestAudioRecorder::privateFolderWhenNoneIsGiven()
{
    // With no folder argument, the recorder makes its own.
    AudioRecorder own(*capture, *writer, *microphone, *clock);
    const QString path = own.startRecording();
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // The clip's folder sits directly in the system temporary directory.
    QCOMPARE(folder.absoluteDir(), QDir(QDir::tempPath()));
    // Owner only: no bit for group or others.
    QCOMPARE(folder.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    own.stopRecording();
    // Stopping keeps the clip inside the private folder.
    QVERIFY(QFile::exists(path));
}

void TestAudioRecorder::foldersLeftByEndedRunsAreRemovedAtStart()
{
    QTemporaryDir temp;
    // TMPDIR is saved and then pointed at a private temporary directory, so the recorders' scan
    // sees only the folders made below; QDir::tempPath reads TMPDIR on Unix.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // What runs leave in the temporary directory: a folder with its lock file and a clip.
    const auto leave = [&](const QString& name, const QByteArray& lockContent) {
        const QString folder = temp.filePath(name);
        QDir().mkpath(folder);
        QFile clip(folder + QStringLiteral("/kova_recording_1767258000.m4a"));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write(QByteArray(2000, 'a'));
        // A null lockContent means no lock file at all, unlike the empty string, which makes an
        // empty one.
        if (!lockContent.isNull()) {
            QFile lock(folder + QStringLiteral("/.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(lockContent);
        }
    };
    leave(QStringLiteral("talvori-clips-ended1"), "4242");       // its process was killed
    leave(QStringLiteral("talvori-clips-alive1"), "4243");       // its recorder lives (lock held below)
    leave(QStringLiteral("talvori-clips-setup1"), "");           // being set up: lock not taken yet
    leave(QStringLiteral("talvori-clips-nolock"), QByteArray()); // made, lock not yet
    leave(QStringLiteral("talvori-session.abcdef"), "1");        // somebody else's naming
    // An exclusive, non-blocking flock on this lock stands for a recorder that is still running;
    // the descriptor stays open until after the first block.
    const int held =
        ::open(QFile::encodeName(temp.filePath("talvori-clips-alive1/.lock")).constData(), O_RDWR);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A link to an ended run's folder is not followed.
    leave(QStringLiteral("elsewhere"), "4244");
    // The symlink's name matches the run folders' pattern, but its target must survive.
    QVERIFY(QFile::link(temp.filePath("elsewhere"), temp.filePath("talvori-clips-linked")));
    if (::geteuid() == 0) {
        // Only root can make a folder of another user: never touched.
        leave(QStringLiteral("talvori-clips-other1"), "4245");
        QCOMPARE(::chown(QFile::encodeName(temp.filePath("talvori-clips-other1")).constData(), 4242, 4242),
                 0);
    }

    {
        // Building the recorder runs the scan; nothing has to be started for old folders to go.
        AudioRecorder first(*capture, *writer, *microphone, *clock);
        QStringList left = QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!left.contains(QStringLiteral("talvori-clips-ended1")));
        QVERIFY(QFile::exists(temp.filePath("elsewhere/kova_recording_1767258000.m4a")));
        // Kept: the folder whose lock is held, one with an empty lock, one with no lock, one
        // outside the naming pattern, and the link.
        for (const char* kept : {"talvori-clips-alive1", "talvori-clips-setup1", "talvori-clips-nolock",
                                 "talvori-session.abcdef", "talvori-clips-linked"})
            QVERIFY2(left.contains(QLatin1String(kept)), kept);
        if (::geteuid() == 0)
            QVERIFY(left.contains(QStringLiteral("talvori-clips-other1")));

        // A recorder that lives keeps its clip while another starts.
        const QString clip = first.startRecording();
        QVERIFY(clip.startsWith(temp.path() + QStringLiteral("/talvori-clips-")));
        // A second recorder's scan when it is built must leave the first recorder's live folder
        // and clip in place.
        AudioRecorder second(*capture, *writer, *microphone, *clock);
        QVERIFY(QFile::exists(clip));
        first.cancelRecording();
    }
    ::close(held);
    // The first recorder removed its own folder; the one whose lock is now free goes at the next start.
    AudioRecorder third(*capture, *writer, *microphone, *clock);
    const QStringList left = QDir(temp.path()).entryList({QStringLiteral("talvori-clips-*")}, QDir::Dirs);
    QVERIFY(!left.contains(QStringLiteral("talvori-clips-alive1")));
    // Three folders remain, or four when run as root with the other user's folder.
    QCOMPARE(left.filter(QStringLiteral("talvori-clips-")).size(), ::geteuid() == 0 ? 4 : 3);
    // TMPDIR is restored, or removed if it was not set before.
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);
}

QTEST_MAIN(TestAudioRecorder)
#include "tst_audio_recorder.moc"
