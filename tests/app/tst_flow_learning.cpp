#include "FlowHarness.h"
#include "memory/MemoryEditObserver.h"
#include "memory/MemoryStore.h"

#include <QFile>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

Q_DECLARE_METATYPE(RecordingMode)

namespace {

// The focused text field of the application in front, as the user and our pastes change it: a
// paste replaces the selection (or lands at the caret) with what the clipboard holds.
struct Field {
    std::shared_ptr<FakeTextElement> element = std::make_shared<FakeTextElement>(QStringLiteral("field"));
    qsizetype selectionStart = 0;

    QString text() const { return element->value; }
    // The user types or corrects: the whole text, caret at its end.
    void setText(const QString& text)
    {
        element->value = text;
        element->caret = text.size();
        selectionStart = text.size();
    }
    // The user selects `part` (its last occurrence).
    QString select(const QString& part)
    {
        selectionStart = element->value.lastIndexOf(part);
        element->caret = selectionStart + part.size();
        return part;
    }
    void paste(const QString& text)
    {
        const qsizetype end = element->caret.value_or(element->value.size());
        element->value.replace(selectionStart, end - selectionStart, text);
        selectionStart += text.size();
        element->caret = selectionStart;
    }
};

struct Pending {
    QString rawA;
    QString rawB;
    int count;
    bool operator==(const Pending&) const = default;
};

} // namespace

Q_DECLARE_METATYPE(Pending)

QT_BEGIN_NAMESPACE
namespace QTest {
template <> inline char* toString(const Pending& p)
{
    return qstrdup(qPrintable(QStringLiteral("(%1 -> %2, %3)").arg(p.rawA, p.rawB).arg(p.count)));
}
} // namespace QTest
QT_END_NAMESPACE

// What the dictation flow lets the vocabulary memory learn from the user's corrections.
class TestFlowLearning : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dictatingAgainInTheSameField_data();
    void dictatingAgainInTheSameField();
    void unansweredLastReadGivesWayToThePaste();
};

namespace {

// The corrections counted so far, from the rule file.
QList<Pending> pendingCorrections(MemoryStore& store)
{
    store.flushNow();
    QFile file(store.storeURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Pending> pending;
    for (const auto& entry : MemoryStore::decodeSnapshot(file.readAll()).pending)
        pending.append({entry.rawA, entry.rawB, int(entry.count)});
    return pending;
}

QStringList rules(const MemoryStore& store)
{
    QStringList list;
    for (const MemoryRule& rule : store.allRules())
        list << rule.pattern + QStringLiteral(" -> ") + rule.replacement;
    return list;
}

} // namespace

void TestFlowLearning::dictatingAgainInTheSameField_data()
{
    QTest::addColumn<RecordingMode>("mode");              // of the dictation after the second correction
    QTest::addColumn<std::optional<QString>>("selected"); // what the user selects for it
    QTest::addColumn<QString>("result");                  // the field after it
    const QString corrected = QStringLiteral("we use kubectl dailykubectl is great");
    const std::optional<QString> nothing;
    QTest::newRow("transcribe") << RecordingMode::transcribe << nothing
                                << corrected + QStringLiteral("indeed");
    QTest::newRow("translate") << RecordingMode::translate << nothing
                               << corrected + QStringLiteral(" indeed");
    QTest::newRow("AI rewrite") << RecordingMode::aiRewrite << std::optional<QString>(QStringLiteral("great"))
                                << QStringLiteral("we use kubectl dailykubectl is fine");
}

namespace {

// The flow over one text field that the user edits between dictations.
struct FieldFlow {
    FlowHarness h;
    Field field;
    // The field's application answers the reads asked so far right after a paste, as one that
    // was slow to answer does, from the field as it is then.
    bool answerAfterPaste = false;

    FieldFlow()
    {
        h.focusedText.focused = field.element;
        const auto copyAndPaste = h.synthesizer.onPost;
        h.synthesizer.onPost = [this, copyAndPaste](KeySynthesizer::Chord chord) {
            copyAndPaste(chord);
            if (chord != KeySynthesizer::Chord::paste)
                return;
            if (const auto text = h.clipboard.text())
                field.paste(*text);
            if (answerAfterPaste)
                h.focusedText.answerAll();
        };
        h.build();
    }

    MemoryStore& store() { return *h.memorySync.store(); }

    // Presses the mode's shortcut, speaks for two seconds (the observer's polls run meanwhile),
    // releases or presses it again and waits until the result is in the field.
    bool dictate(RecordingMode mode, const QString& heard)
    {
        h.service.setReply("POST", "/api/asr/transcribe", Reply::json(QJsonObject{{"text", heard}}));
        const qsizetype pastes = h.pasted.size();
        const auto press = mode == RecordingMode::transcribe  ? &HotkeyManager::transcribeShortcutPressed
                           : mode == RecordingMode::translate ? &HotkeyManager::translateShortcutPressed
                                                              : &HotkeyManager::aiRewriteShortcutPressed;
        const auto release =
            mode == RecordingMode::aiRewrite ? &HotkeyManager::aiRewriteShortcutReleased : press;
        Q_EMIT(h.hotkeys.*press)();
        if (!h.settle([&] { return h.state.isRecording(); }))
            return false;
        for (int i = 0; i < 20; ++i) {
            h.speak();
            h.clock.advance(100ms);
            h.spin(1);
        }
        Q_EMIT(h.hotkeys.*release)();
        return h.settle([&] { return h.pasted.size() == pastes + 1 && !h.state.isProcessing(); });
    }

    // One poll of the observer, answered.
    void poll()
    {
        h.clock.advance(MemoryEditObserver::pollInterval);
        h.spin(); // the poll's read is answered within these turns; the observer shows no sign of it
    }
};

} // namespace

// The user dictates, corrects the result, and dictates again without leaving the field: each
// correction is learned from the field as it was before the next result was pasted, and no
// candidate spans two dictations. The corrections come right before the next dictation, after
// the last poll, as a quick user's do.
void TestFlowLearning::dictatingAgainInTheSameField()
{
    QFETCH(RecordingMode, mode);
    QFETCH(std::optional<QString>, selected);
    QFETCH(QString, result);
    FieldFlow f;
    Field& field = f.field;

    QVERIFY(f.dictate(RecordingMode::transcribe, QStringLiteral("we use kubectel daily")));
    QCOMPARE(field.text(), QStringLiteral("we use kubectel daily"));
    f.poll();
    field.setText(QStringLiteral("we use kubectl daily"));

    QVERIFY(f.dictate(RecordingMode::transcribe, QStringLiteral("kubectel is great")));
    QCOMPARE(field.text(), QStringLiteral("we use kubectl dailykubectel is great"));
    QCOMPARE(pendingCorrections(f.store()), (QList<Pending>{{"e", "", 1}}));
    f.poll();
    field.setText(QStringLiteral("we use kubectl dailykubectl is great"));

    if (selected)
        f.h.selection = field.select(*selected);
    f.h.service.setReply("POST", "/api/llm/rewrite", Reply::json(QJsonObject{{"text", "fine"}}));
    f.h.service.setReply("POST", "/api/llm/translate", Reply::json(QJsonObject{{"text", " indeed"}}));
    QVERIFY(f.dictate(mode, QStringLiteral("indeed")));
    QCOMPARE(field.text(), result);
    QCOMPARE(rules(f.store()), QStringList{QStringLiteral("kubectel -> kubectl")});
    QCOMPARE(pendingCorrections(f.store()), QList<Pending>{});
}

// The field's application has not answered the last read of the previous edit when the next
// result is pasted: that edit is reported as last read, never from an answer that may hold the
// paste.
void TestFlowLearning::unansweredLastReadGivesWayToThePaste()
{
    FieldFlow f;
    QVERIFY(f.dictate(RecordingMode::transcribe, QStringLiteral("we use kubectel daily")));
    f.poll();
    f.field.setText(QStringLiteral("we use kubectl daily"));
    f.h.focusedText.holdAnswers = true;
    f.answerAfterPaste = true;
    QVERIFY(f.dictate(RecordingMode::transcribe, QStringLiteral("kubectel is great")));
    QCOMPARE(f.field.text(), QStringLiteral("we use kubectl dailykubectel is great"));
    f.h.focusedText.answerAll();
    f.h.spin(); // the answers are delivered; that they teach nothing has no sign
    // The poll before the correction read the text as inserted: nothing to learn, and nothing
    // spanning both dictations.
    QCOMPARE(pendingCorrections(f.store()), QList<Pending>{});
    QVERIFY(f.h.learning->editObserver().isTracking());
    QCOMPARE(*f.h.learning->editObserver().ourText(), QStringLiteral("kubectel is great"));
}

QTEST_MAIN(TestFlowLearning)
#include "tst_flow_learning.moc"
