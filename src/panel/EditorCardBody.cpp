/*
 * Wraps a plain text editor in a rounded translucent box and fills it with the state's partial
 * transcription. User edits go out through edited(). Changes made by refresh are kept out of
 * edited() by m_updating. An event filter on the viewport turns mouse presses into pressed().
 */
#include "panel/EditorCardBody.h"

#include "foundation/AppState.h"
#include "ui/UiStyle.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using UiStyle::rgba;
using UiStyle::white;

EditorCardBody::EditorCardBody(const AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_editor(nullptr)
{
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(16, 12, 16, 0);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("editorBox"));
    box->setStyleSheet(
        QStringLiteral("#editorBox { background: %1; border-radius: 10px; }").arg(rgba(white(0.15))));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(box);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(UiStyle::systemFont(13));
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white;"
                                           " selection-background-color: %1; }")
                                .arg(rgba(UiStyle::accent(0.6))));
    // The editor is transparent, so the box's fill shows through behind the text.
    m_editor->viewport()->setAutoFillBackground(false);
    // The filter sits on the viewport because mouse presses arrive there, not at the editor
    // itself.
    m_editor->viewport()->installEventFilter(this);
    m_editor->setPlainText(state.partialTranscription());
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText also fires textChanged; the flag tells those calls apart from typing.
        if (!m_updating)
            Q_EMIT edited(m_editor->toPlainText());
    });
    boxLayout->addWidget(m_editor);
    frame->addWidget(box);
}

void EditorCardBody::refresh()
{
    const QString text = m_state.partialTranscription();
    // Skipping an unchanged text keeps the user's cursor and selection where they are.
    if (m_editor->toPlainText() == text)
        return;
    m_updating = true;
    m_editor->setPlainText(text);
    // Moved while m_updating is still set; afterwards the cursor sits after the last character of
    // the new text.
    m_editor->moveCursor(QTextCursor::End);
    m_updating = false;
}

bool EditorCardBody::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor->viewport() && event->type() == QEvent::MouseButtonPress)
        Q_EMIT pressed();
    return QWidget::eventFilter(watched, event);
}
