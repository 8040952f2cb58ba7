#include "dashboard/PlainTextEditor.h"

#include "ui/UiStyle.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaObject>

PlainTextEditor::PlainTextEditor(const QString& text, QSize insets, int fontSize, QWidget* parent)
    : QPlainTextEdit(parent), m_text(text)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(UiStyle::systemFont(fontSize));
    setUndoRedoEnabled(true);
    // The field's frame and fill are drawn by the form around the editor.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The text starts exactly at the inset.
    document()->setDocumentMargin(0);
    setViewportMargins(insets.width(), insets.height(), insets.width(), insets.height());

    // Tab moves on to the next control, as in every other field of a form; the text is a
    // description, where a tab character means nothing.
    setTabChangesFocus(true);

    setPlainText(text);
    connect(this, &QPlainTextEdit::textChanged, this, &PlainTextEditor::onContentsChanged);
}

void PlainTextEditor::setText(const QString& text)
{
    if (m_composing || text == toPlainText()) {
        if (!m_composing)
            m_text = text;
        return;
    }
    m_replacing = true;
    setPlainText(text);
    m_replacing = false;
    m_text = text;
}

void PlainTextEditor::onContentsChanged()
{
    // The preedit of an open composition is not part of the document, so typing through an input
    // method reaches the bound text only once it is committed.
    const QString now = toPlainText();
    if (now == m_text)
        return;
    m_text = now;
    if (!m_replacing)
        Q_EMIT textEdited(m_text);
}

void PlainTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    QPlainTextEdit::inputMethodEvent(event);
    m_composing = !event->preeditString().isEmpty();
}

void PlainTextEditor::keyPressEvent(QKeyEvent* event)
{
    // Control+Tab is the way out of a text field that keeps Tab for itself; here it moves on as
    // Tab does instead of typing a tab character.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(forward);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PlainTextEditor::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    setEditingLater(true);
}

void PlainTextEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    setEditingLater(false);
}

void PlainTextEditor::setEditingLater(bool editing)
{
    // Queued on the editor itself: a turn that comes after the editor was destroyed runs nothing.
    QMetaObject::invokeMethod(
        this,
        [this, editing] {
            if (m_editing == editing)
                return;
            m_editing = editing;
            Q_EMIT editingChanged(editing);
        },
        Qt::QueuedConnection);
}
