/*
 * Qt Test cases that drive the speech-recognition, text-enhancement and AI rewrite and translate
 * clients against a ServiceHarness. The harness's fake service records each request and answers
 * with a reply set per method and path. Each case signs in or not, sets the reply, builds the
 * client over h.api(), and runs the returned asynchronous operation with start and finish before
 * reading out->value or out->error. Request bodies are read back as JSON from h.service.requests()
 * to check exactly what was sent. An empty request list shows that a client stopped before using
 * the network.
 */
#include "ServiceHarness.h"
#include "foundation/Settings.h"
#include "service/AIService.h"
#include "service/EnhancementService.h"
#include "service/FileReadError.h"
#include "service/QwenASRService.h"

#include <QFile>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// Every slot with a matching _data slot runs once per row added there, with the columns fetched by
// QFETCH.
class TestSpeechClients : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recognitionUploadsTheClip_data();
    void recognitionUploadsTheClip();
    void recognitionMapsUnavailableRecogniser_data();
    void recognitionMapsUnavailableRecogniser();
    void recognitionReportsTheUploadOnce_data();
    void recognitionReportsTheUploadOnce();
    void unreadableClipSendsNothing();
    void asrErrorTexts();
    void enhancementCallsOnlyWhenWorthIt_data();
    void enhancementCallsOnlyWhenWorthIt();
    void enhancementFailureIsNeverTheInput();
    void bracketedSpans_data();
    void bracketedSpans();
    void rewriteChecksItsInput_data();
    void rewriteChecksItsInput();
    void translateAndRewriteBodies();
};

// Each row pairs a clip name and dictionary words with the MIME type the upload must carry. The
// extension is matched without regard to case, so clip.M4A still gives audio/mp4. A missing or
// unrecognised extension falls back to audio/wav.
void TestSpeechClients::recognitionUploadsTheClip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("mime");
    QTest::newRow("m4a") << "clip.m4a" << QStringList() << "audio/mp4";
    QTest::newRow("upper-case M4A with words") << "clip.M4A" << QStringList{"Talvori", "光"} << "audio/mp4";
    // Quotes, a backslash, tab and newline, a control byte and an emoji must all survive JSON
    // encoding and come back as the same strings.
    QTest::newRow("words JSON must escape")
        << "clip.m4a" << QStringList{"say \"hi\"", "back\\slash", "tab\tand\nline", "\x01", "😀"}
        << "audio/mp4";
    QTest::newRow("mp3") << "clip.mp3" << QStringList() << "audio/mpeg";
    QTest::newRow("aac") << "clip.aac" << QStringList() << "audio/aac";
    QTest::newRow("no extension") << "clip" << QStringList() << "audio/wav";
    QTest::newRow("unknown extension") << "clip.ogg" << QStringList() << "audio/wav";
}

void TestSpeechClients::recognitionUploadsTheClip()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, words);
    QFETCH(QString, mime);
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    settings.setCustomDictionary(words);
    // The explicit length of 11 keeps the leading zero byte and 0xff in the clip. The base64 round
    // trip then shows the bytes are sent unaltered.
    const QByteArray audio("\x00\x01\x02ftypM4A \xff", 11);
    QFile file(h.dir.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(audio);
    file.close();
    // The reply text has blanks on both sides, and the expected value keeps them, so transcribe
    // does not trim the result.
    h.service.setReply("POST", "/api/asr/transcribe",
                       Reply::json(QJsonObject{{QStringLiteral("text"), QStringLiteral(" 你好 ")}}));

    QwenASRService asr(settings, h.api());
    auto out = start(asr.transcribe(file.fileName()));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QCOMPARE(*out->value, QStringLiteral(" 你好 "));
    const auto body = h.service.requests().first().json();
    QCOMPARE(QByteArray::fromBase64(body.value(QStringLiteral("audio")).toString().toLatin1()), audio);
    QCOMPARE(body.value(QStringLiteral("mimeType")).toString(), mime);
    // customDictionary is left out of the body when no words are set. When present, it holds the
    // list in the same order.
    QCOMPARE(body.contains(QStringLiteral("customDictionary")), !words.isEmpty());
    QCOMPARE(body.value(QStringLiteral("customDictionary")).toVariant().toStringList(), words);
    // tok-1 is the token the harness sign-in gives, sent as a bearer header.
    QCOMPARE(h.service.requests().first().header("Authorization"), QByteArray("Bearer tok-1"));
}

// Only statuses 502 to 504 map to QwenASRError. Only a lower-case no_speech_detected code turns
// that into emptyRecording, and the capitalised body stays upstreamUnavailable. Statuses such as
// 500 and 429 come back as KovaAPIError with the status, even when the body holds the code.
void TestSpeechClients::recognitionMapsUnavailableRecogniser_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("503 no speech") << 503 << QByteArray(R"({"error":"no_speech_detected"})")
                                   << "emptyRecording";
    QTest::newRow("502 empty") << 502 << QByteArray() << "upstreamUnavailable";
    QTest::newRow("504 other code") << 504 << QByteArray(R"({"error":"asr_timeout"})")
                                    << "upstreamUnavailable";
    QTest::newRow("504 code in capitals") << 504 << QByteArray("NO_SPEECH_DETECTED") << "upstreamUnavailable";
    QTest::newRow("500 passes") << 500 << QByteArray("no_speech_detected") << "http 500";
    QTest::newRow("429 passes") << 429 << QByteArray() << "http 429";
}

void TestSpeechClients::recognitionMapsUnavailableRecogniser()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    QFile file(h.dir.filePath(QStringLiteral("a.m4a")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    h.service.setReply("POST", "/api/asr/transcribe", Reply::raw(body, status));
    QwenASRService asr(settings, h.api());
    auto out = start(asr.transcribe(file.fileName()));
    QVERIFY(finish(out));
    // kind stays empty when the error is neither type, so the comparison below fails for that case
    // too.
    QString kind;
    if (const auto e = errorAs<QwenASRError>(out))
        kind = e->kind() == QwenASRError::Kind::emptyRecording ? QStringLiteral("emptyRecording")
                                                               : QStringLiteral("upstreamUnavailable");
    else if (const auto e = errorAs<KovaAPIError>(out))
        kind = QStringLiteral("http %1").arg(e->status());
    QCOMPARE(kind, expected);
}

// The upload callback must fire exactly once, whether the clip goes out in one piece or many, and
// whether the server answers with success or an error.
void TestSpeechClients::recognitionReportsTheUploadOnce_data()
{
    QTest::addColumn<int>("clipBytes");
    QTest::addColumn<int>("status");
    QTest::newRow("small clip") << 11 << 200;
    // Qt hands a body to its connection 16 KiB at a time and reports some of the pieces.
    QTest::newRow("clip of many pieces") << 200 * 1024 << 200;
    QTest::newRow("upload answered with an error") << 40 * 1024 << 503;
}

void TestSpeechClients::recognitionReportsTheUploadOnce()
{
    QFETCH(int, clipBytes);
    QFETCH(int, status);
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    QByteArray audio(clipBytes, '\0');
    // i * 7 wraps modulo 256 and repeats every 256 bytes, so a reordered or truncated upload fails
    // the byte comparison below.
    for (int i = 0; i < clipBytes; ++i)
        audio[i] = char(i * 7);
    QFile file(h.dir.filePath(QStringLiteral("clip.m4a")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(audio);
    file.close();
    h.service.setReply("POST", "/api/asr/transcribe",
                       status == 200
                           ? Reply::json(QJsonObject{{QStringLiteral("text"), QStringLiteral("hi")}})
                           : Reply::raw(QByteArray(), status));

    QwenASRService asr(settings, h.api());
    int uploaded = 0;
    // The third argument is the upload callback. CancellationToken::none() is passed only so that
    // argument can be reached.
    auto out = start(asr.transcribe(file.fileName(), CancellationToken::none(), [&uploaded] { ++uploaded; }));
    QVERIFY(finish(out));
    QCOMPARE(bool(out->error), status != 200);
    // One call even on a 503 answer: the callback marks the end of the upload, not a successful
    // result.
    QCOMPARE(uploaded, 1);
    const auto body = h.service.requests().first().json();
    QCOMPARE(QByteArray::fromBase64(body.value(QStringLiteral("audio")).toString().toLatin1()), audio);
}

void TestSpeechClients::unreadableClipSendsNothing()
{
    ServiceHarness h; // nobody signed in: the file error still comes first
    Settings settings(h.defaults);
    QwenASRService asr(settings, h.api());
    bool uploaded = false;
    auto out = start(asr.transcribe(h.dir.filePath(QStringLiteral("missing.m4a")), CancellationToken::none(),
                                    [&uploaded] { uploaded = true; }));
    QVERIFY(finish(out));
    // Reading the file fails before any request is built, so the fake service records nothing and
    // the upload callback never runs.
    QVERIFY2(errorAs<FileReadError>(out), qPrintable(errorText(out)));
    QVERIFY(h.service.requests().isEmpty());
    QVERIFY(!uploaded);
}

// These are the fixed user-facing texts for each error kind. The HTTP kinds append the status
// number, and apiError prefixes the server's message.
void TestSpeechClients::asrErrorTexts()
{
    QCOMPARE(QwenASRError(QwenASRError::Kind::httpError, 418).description(),
             QStringLiteral("Server error: HTTP 418"));
    QCOMPARE(QwenASRError(QwenASRError::Kind::invalidResponse).description(),
             QStringLiteral("Invalid response from server"));
    QCOMPARE(QwenASRError(QwenASRError::Kind::noContent).description(),
             QStringLiteral("No transcription result"));
    QCOMPARE(AIServiceError::apiError(QStringLiteral("没听到改写指令。")).description(),
             QStringLiteral("AI error: 没听到改写指令。"));
    QCOMPARE(AIServiceError::httpError(500).description(), QStringLiteral("AI API error: HTTP 500"));
}

// With enhancement off, the input is returned untouched, blanks included. When on, blank-only
// input gives an empty string. Trimmed text of at most two visible characters is returned trimmed
// without a request. The emoji row holds three code points but two visible characters, so the
// count is by what the user sees, not by code points.
void TestSpeechClients::enhancementCallsOnlyWhenWorthIt_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("result");
    QTest::newRow("off: unchanged, blanks kept") << false << "  um hello \n" << false << "  um hello \n";
    QTest::newRow("two Chinese characters") << true << "  你好 " << false << "你好";
    QTest::newRow("two letters") << true << "ok" << false << "ok";
    QTest::newRow("two emoji") << true << "👍🏽😀" << false << "👍🏽😀";
    QTest::newRow("blanks only") << true << " \n\t " << false << "";
    // The reply " [noise]reply " comes back as "reply", so bracketed spans are removed and the
    // result is trimmed.
    QTest::newRow("three Chinese characters") << true << " 你好吗 " << true << "reply";
}

void TestSpeechClients::enhancementCallsOnlyWhenWorthIt()
{
    QFETCH(bool, enabled);
    QFETCH(QString, input);
    QFETCH(bool, sent);
    QFETCH(QString, result);
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    settings.setEnhancementEnabled(enabled);
    h.service.setReply("POST", "/api/llm/enhance",
                       Reply::json(QJsonObject{{QStringLiteral("text"), QStringLiteral(" [noise]reply ")}}));
    EnhancementService enhancement(settings, h.api());
    auto out = start(enhancement.enhance(input));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QCOMPARE(*out->value, result);
    QCOMPARE(h.service.requests().size(), sent ? 1 : 0);
    // With default settings, the body holds only the trimmed text and no other key.
    if (sent)
        QCOMPARE(h.service.requests().first().json(),
                 (QJsonObject{{QStringLiteral("text"), input.trimmed()}}));
}

// A 500 answer must end as an error and never fall back to returning the input text. The failed
// request still carries the custom dictionary.
void TestSpeechClients::enhancementFailureIsNeverTheInput()
{
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    settings.setCustomDictionary({QStringLiteral("Kova")});
    h.service.setReply("POST", "/api/llm/enhance", Reply::raw("oops", 500));
    EnhancementService enhancement(settings, h.api());
    auto out = start(enhancement.enhance(QStringLiteral("hello there")));
    QVERIFY(finish(out));
    QVERIFY(errorAs<KovaAPIError>(out));
    QCOMPARE(h.service.requests()
                 .first()
                 .json()
                 .value(QStringLiteral("customDictionary"))
                 .toVariant()
                 .toStringList(),
             QStringList{"Kova"});

    // A token cancelled before the call ends with CancellationError and sends nothing, so the
    // request count stays at one.
    CancellationToken cancelled;
    cancelled.cancel();
    auto early = start(enhancement.enhance(QStringLiteral("hello there"), cancelled));
    QVERIFY(finish(early));
    QVERIFY(errorAs<CancellationError>(early));
    QCOMPARE(h.service.requests().size(), 1);
}

// The first ] after a [ closes the span, and spans do not nest, so "[[x]y]" loses "[[x]" and
// leaves "y]". An unclosed [ is kept, a span may cross a line break, and full-width brackets are
// left alone.
void TestSpeechClients::bracketedSpans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("spans") << "a[x]b[y z]c"
                           << "abc";
    QTest::newRow("only spans") << "[a][b]"
                                << "";
    QTest::newRow("unclosed") << "a[b"
                              << "a[b";
    QTest::newRow("double opening") << "[[x]y]"
                                    << "y]";
    QTest::newRow("line break inside") << "a[x\ny]b"
                                       << "ab";
    QTest::newRow("full-width kept") << "【注】［x］"
                                     << "【注】［x］";
}

void TestSpeechClients::bracketedSpans()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(EnhancementService::removeBracketedSpans(text), result);
}

// Each row fails a check inside rewrite before any request. The third row shows that selection and
// instruction are compared after trimming, so surrounding blanks do not make them differ.
void TestSpeechClients::rewriteChecksItsInput_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank selection") << " \n "
                                     << ""
                                     << "没拿到选中的文字。请先选中要改的文本，再按 AI 改写快捷键。";
    QTest::newRow("blank instruction") << "text"
                                       << "  "
                                       << "没听到改写指令。";
    QTest::newRow("same after trimming") << " 改得更正式\n"
                                         << "改得更正式 "
                                         << "选中的文字和你说的指令一模一样，先选中真正要改的内容再说指令。";
}

void TestSpeechClients::rewriteChecksItsInput()
{
    QFETCH(QString, selection);
    QFETCH(QString, instruction);
    QFETCH(QString, message);
    ServiceHarness h;
    h.signIn();
    AIService ai(h.api());
    auto out = start(ai.rewrite(selection, instruction));
    QVERIFY(finish(out));
    const auto e = errorAs<AIServiceError>(out);
    // These input checks reuse Kind::apiError, so only the message tells them apart.
    QVERIFY2(e && e->kind() == AIServiceError::Kind::apiError, qPrintable(errorText(out)));
    QCOMPARE(e->message(), message);
    QVERIFY(h.service.requests().isEmpty());
}

// All three calls are started before any finishes, so they run at the same time. No rewrite reply
// is set here, so "Rewritten text" is the fake service's own answer for that path.
void TestSpeechClients::translateAndRewriteBodies()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/llm/translate",
                       Reply::json(QJsonObject{{QStringLiteral("text"), QString()}}));
    AIService ai(h.api());
    auto translated = start(ai.translate(QStringLiteral("  你好 "), QStringLiteral("English")));
    auto empty = start(ai.translate(QString(), QStringLiteral("en")));
    auto rewritten = start(ai.rewrite(QStringLiteral("  draft text\n"), QStringLiteral(" 改得更正式 ")));
    QVERIFY(finish(translated) && finish(empty) && finish(rewritten));
    // An empty text from the server is a valid result, not an error.
    QCOMPARE(*translated->value, QString());
    QCOMPARE(*rewritten->value, QStringLiteral("Rewritten text"));
    // Translate sends the text untrimmed, while rewrite trims both the selection and the
    // instruction.
    QCOMPARE(h.service.requests("POST", "/api/llm/translate").at(0).json(),
             (QJsonObject{{QStringLiteral("text"), QStringLiteral("  你好 ")},
                          {QStringLiteral("targetLanguage"), QStringLiteral("English")}}));
    // Empty text is sent as it is, not left out.
    QCOMPARE(h.service.requests("POST", "/api/llm/translate").at(1).json(),
             (QJsonObject{{QStringLiteral("text"), QString()},
                          {QStringLiteral("targetLanguage"), QStringLiteral("en")}}));
    QCOMPARE(h.service.requests("POST", "/api/llm/rewrite").at(0).json(),
             (QJsonObject{{QStringLiteral("selectedText"), QStringLiteral("draft text")},
                          {QStringLiteral("instruction"), QStringLiteral("改得更正式")}}));
}

QTEST_MAIN(TestSpeechClients)
#include "tst_speechclients.moc"
