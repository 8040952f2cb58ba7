// Time from the stop shortcut's key event to the paste chord, with the fake service answering at
// once, minus the inserter's fixed pause before the chord. The clip is real AAC (three seconds of
// tone through the FFmpeg writer), so finishing the file and uploading it are part of the figure.
#include "../tests/app/FlowHarness.h"
#include "platform/linux/FfmpegAacFileWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

QByteArray tone(double seconds)
{
    const int samples = int(seconds * AudioCapture::sampleRate);
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < samples; ++i)
        out[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / AudioCapture::sampleRate));
    return pcm;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    // The harness on the real clock and the real AAC writer.
    struct Real : FlowHarness {
        SystemClock systemClock;
        FfmpegAacFileWriter aac;
        AudioRecorder realRecorder{capture, aac, microphone, systemClock,
                                   dir.filePath(QStringLiteral("clips"))};
        TextInserter realInserter{clipboard, synthesizer, trust, systemClock};
        HotkeyManager realHotkeys{settings, keyMonitor, hotKeyRegistry, systemClock};
        ServiceConnection realConnection{systemClock, service.baseUrl(),
                                         QUrl(QStringLiteral("https://web.example")),
                                         QStringLiteral("1.0.0")};
        Installed<ServiceConnection>::Scope realConnectionInstalled{realConnection};
        // The flow goes first: it refers to the members above.
        ~Real() { flow.reset(); }
    } h;
    const DictationFlow::Collaborators real{.state = h.state,
                                            .clock = h.systemClock,
                                            .accessibilityTrust = h.trust,
                                            .aiService = h.aiService,
                                            .settings = h.settings,
                                            .audioRecorder = h.realRecorder,
                                            .enhancementService = h.enhancementService,
                                            .qwenASRService = h.qwenASRService,
                                            .textInserter = h.realInserter,
                                            .hotkeyManager = h.realHotkeys,
                                            .floatingWindowManager = h.panel,
                                            .memorySync = h.memorySync,
                                            .authStore = h.auth,
                                            .settingsSync = h.settingsSync,
                                            .mainWindowController = h.mainWindows,
                                            .loginWindowController = h.loginWindow,
                                            .history = h.history,
                                            .accessibilityAlert = h.accessibilityAlert,
                                            .alertPresenter = h.alerts,
                                            .soundPlayer = h.sounds,
                                            .microphoneAccess = h.microphone,
                                            .focusedTextReader = h.focusedText,
                                            .chatStore = h.chatStore,
                                            .chatWindowController = h.chatWindows};
    h.settings.setShowFloatingWindow(false);
    h.flow = std::make_unique<DictationFlow>(real);
    AppState& state = h.state;

    QElapsedTimer clock;
    clock.start();
    qint64 pastedAt = -1;
    h.synthesizer.onPost = [&](KeySynthesizer::Chord chord) {
        if (chord == KeySynthesizer::Chord::paste)
            pastedAt = clock.nsecsElapsed();
    };
    const QByteArray speech = tone(3.0);
    const quint32 control = h.settings.transcribeShortcut().keyCode;

    // Where the time goes: the stop (recorder and file), the upload reaching the service.
    qint64 processingAt = -1, uploadAt = -1;
    QObject::connect(&state, &AppState::isProcessingChanged, [&](bool processing) {
        if (processing)
            processingAt = clock.nsecsElapsed();
    });
    QObject::connect(&h.service, &FakeKovaService::requestReceived, [&](const FakeKovaService::Request& r) {
        if (r.path() == "/api/asr/transcribe")
            uploadAt = clock.nsecsElapsed();
    });
    std::vector<double> latencies, toProcessing, toUpload;
    for (int i = 0; i < runs; ++i) {
        h.keyMonitor.tap(control);
        if (!QTest::qWaitFor([&] { return state.isRecording(); }, 5000)) {
            fprintf(stderr, "run %d: the recording did not start\n", i);
            return 1;
        }
        h.capture.average = h.capture.peak = -20.0f;
        QTest::qWait(60); // one meter reading
        h.capture.deliver(speech);
        // Past the shortcut manager's suppression window, so the next tap counts.
        QTest::qWait(int(HotkeyManager::tapSuppressionWindow.count()) + 50);

        pastedAt = -1;
        const qint64 keyAt = clock.nsecsElapsed();
        h.keyMonitor.tap(control);
        if (!QTest::qWaitFor(
                [&] { return pastedAt >= 0 && !state.isProcessing() && !h.realInserter.isInFlight(); },
                10000)) {
            fprintf(stderr, "run %d: nothing was pasted (%s)\n", i,
                    qPrintable(state.lastError().value_or(state.lastNotice().value_or(QString()))));
            return 1;
        }
        const double ms = double(pastedAt - keyAt) / 1e6 - double(TextInserter::pasteDelay.count());
        latencies.push_back(ms);
        toProcessing.push_back(double(processingAt - keyAt) / 1e6);
        toUpload.push_back(double(uploadAt - keyAt) / 1e6);
        QTest::qWait(int(HotkeyManager::tapSuppressionWindow.count()) + 50);
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    printf("bench_flow_latency: stop key -> paste chord, minus the %lld ms paste pause, %d runs\n",
           static_cast<long long>(TextInserter::pasteDelay.count()), runs);
    printf("  median %.2f ms, min %.2f ms, p90 %.2f ms, max %.2f ms\n", median(latencies), sorted.front(),
           sorted[size_t(0.9 * (sorted.size() - 1))], sorted.back());
    printf("  of which: key -> clip accepted (processing) median %.2f ms, key -> upload received median %.2f "
           "ms\n",
           median(toProcessing), median(toUpload));
    return 0;
}
