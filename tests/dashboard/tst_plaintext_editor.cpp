/*
 * Exercises PlainTextEditor through a small Binding that, like a view, stores each textEdited
 * value and writes it straight back with setText. The cases check four things. An input-method
 * composition is neither overwritten by an outside setText nor lost when it is committed. setText
 * leaves the cursor alone when the text is equal, and it is not reported as an edit. Typing, undo
 * and redo reach the binding with the insertion point kept. editingChanged follows focus only
 * after the event loop has run once, and not at all once the editor has been deleted.
 */
#include "dashboard/PlainTextEditor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The report sheet's description editor: what reaches the bound text, what an outside change
// does, and when editing is reported.
class TestPlainTextEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compositionIsNeitherPushedOverNorLost();
    void outsideTextReplacesOnlyWhenDifferent();
    void typingKeepsTheInsertionPointThroughTheBinding();
    void undoRestoresAndReachesTheBinding();
    void editingIsReportedOneTurnLate();
    void editingReportAfterTheEditorIsGoneDoesNothing();
};

namespace {
// What a view does with the editor: keeps the text it reports and hands it back.
struct Binding {
    QString text;
    // Counts the textEdited signals received, so a test can show that a composition still in
    // progress has reported nothing.
    int writes = 0;
    explicit Binding(PlainTextEditor& editor)
    {
        // Writing the reported text back from inside textEdited is the loop a view creates, so the
        // editor has to take its own text back without moving the cursor, which the typing test
        // checks.
        QObject::connect(&editor, &PlainTextEditor::textEdited, &editor, [this, &editor](const QString& t) {
            text = t;
            ++writes;
            editor.setText(text); // the next update finds both equal
        });
    }
};

// A non-empty preedit marks text as being composed; a non-null commit string ends the composition
// by inserting it. The default {} is null, so a call with one argument only updates the preedit.
void compose(QWidget& editor, const QString& preedit, const QString& commit = {})
{
    QInputMethodEvent event(preedit, {});
    if (!commit.isNull())
        event.setCommitString(commit);
    QApplication::sendEvent(&editor, &event);
}
} // namespace

void TestPlainTextEditor::compositionIsNeitherPushedOverNorLost()
{
    PlainTextEditor editor(QStringLiteral("abc"), QSize(8, 8), 12);
    Binding binding(editor);
    editor.moveCursor(QTextCursor::End);

    // The preedit "ni" is displayed but is not yet part of text(), so nothing is written to the
    // binding.
    compose(editor, QStringLiteral("ni"));
    QVERIFY(editor.hasMarkedText());
    QCOMPARE(editor.text(), QStringLiteral("abc"));
    QCOMPARE(binding.writes, 0);

    // An outside change while the input method composes leaves the view alone.
    editor.setText(QString());
    QVERIFY(editor.hasMarkedText());
    QCOMPARE(editor.toPlainText(), QStringLiteral("abc"));

    // An empty preedit with commit "你" ends the composition: the result is "abc你" in the document
    // and in the binding, and the earlier clear was not applied afterwards either.
    compose(editor, QString(), QStringLiteral("你"));
    QVERIFY(!editor.hasMarkedText());
    QCOMPARE(editor.toPlainText(), QStringLiteral("abc你"));
    QCOMPARE(binding.text, QStringLiteral("abc你"));
    QCOMPARE(editor.text(), editor.toPlainText());
}

void TestPlainTextEditor::outsideTextReplacesOnlyWhenDifferent()
{
    PlainTextEditor editor(QStringLiteral("hello"), QSize(8, 8), 12);
    QSignalSpy edited(&editor, &PlainTextEditor::textEdited);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(2);
    editor.setTextCursor(cursor);

    // Setting the text already shown keeps the cursor at 2, so an equal value does not replace the
    // document.
    editor.setText(QStringLiteral("hello"));
    QCOMPARE(editor.textCursor().position(), 2);

    editor.setText(QString()); // the sheet clears it
    QCOMPARE(editor.toPlainText(), QString());
    QCOMPARE(editor.text(), QString());
    // A change from outside is not reported back as an edit.
    QCOMPARE(edited.count(), 0);
}

void TestPlainTextEditor::typingKeepsTheInsertionPointThroughTheBinding()
{
    PlainTextEditor editor(QString(), QSize(8, 8), 12);
    Binding binding(editor);
    QTest::keyClicks(&editor, QStringLiteral("hello"));
    QCOMPARE(binding.text, QStringLiteral("hello"));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(2);
    editor.setTextCursor(cursor);
    // Each key goes through the binding's setText; "XY" inserted at 2 gives "heXYllo" with the
    // cursor at 4, just after Y, so the write-back did not move it.
    QTest::keyClicks(&editor, QStringLiteral("XY"));
    QCOMPARE(binding.text, QStringLiteral("heXYllo"));
    QCOMPARE(editor.textCursor().position(), 4);
}

void TestPlainTextEditor::undoRestoresAndReachesTheBinding()
{
    PlainTextEditor editor(QString(), QSize(8, 8), 12);
    Binding binding(editor);
    QTest::keyClicks(&editor, QStringLiteral("draft"));
    // Typing "x" over the full selection replaces "draft"; undo and redo each have to emit
    // textEdited for the binding to follow back to "draft" and then "x".
    editor.selectAll();
    QTest::keyClicks(&editor, QStringLiteral("x"));
    QCOMPARE(binding.text, QStringLiteral("x"));
    editor.undo();
    QCOMPARE(binding.text, QStringLiteral("draft"));
    editor.redo();
    QCOMPARE(binding.text, QStringLiteral("x"));
}

void TestPlainTextEditor::editingIsReportedOneTurnLate()
{
    QWidget window;
    auto* editor = new PlainTextEditor(QString(), QSize(8, 8), 12, &window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->move(0, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QCoreApplication::processEvents();
    // Focus starts on the other widget so the spy is attached in a known not-editing state.
    QVERIFY(!editor->isEditing());
    QSignalSpy changes(editor, &PlainTextEditor::editingChanged);

    editor->setFocus();
    QVERIFY(editor->hasFocus());
    // Focus has moved, but isEditing changes only once processEvents has run a turn of the loop;
    // leaving works the same way.
    QVERIFY(!editor->isEditing());
    QCoreApplication::processEvents();
    QVERIFY(editor->isEditing());

    other->setFocus();
    QVERIFY(editor->isEditing());
    QCoreApplication::processEvents();
    QVERIFY(!editor->isEditing());
    // One change on entering and one on leaving, none of them repeated.
    QCOMPARE(changes.count(), 2);
}

void TestPlainTextEditor::editingReportAfterTheEditorIsGoneDoesNothing()
{
    QWidget window;
    QPointer<PlainTextEditor> editor = new PlainTextEditor(QString(), QSize(8, 8), 12, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    bool reported = false;
    connect(editor, &PlainTextEditor::editingChanged, this, [&] { reported = true; });
    editor->setFocus();
    // The editing report is queued by setFocus; deleting the editor before the loop runs must drop
    // it, which the flag checks.
    delete editor;
    QCoreApplication::processEvents();
    QVERIFY(!reported);
}

QTEST_MAIN(TestPlainTextEditor)
#include "tst_plaintext_editor.moc"
