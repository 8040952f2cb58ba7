#include "wizard/FocusedTextEditor.h"

#include "ui/UiStyle.h"

void FocusedTextEditor::setUpTextView(QPlainTextEdit* view)
{
    view->setFont(UiStyle::systemFont(13));
    view->setFrameShape(QFrame::NoFrame);
    view->document()->setDocumentMargin(4);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rounded box behind it shows through.
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

FocusedTextEditor::FocusedTextEditor(const QString& text, QWidget* parent) : QPlainTextEdit(parent)
{
    setUpTextView(this);
    setPlainText(text);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT boundTextChanged(toPlainText()); });
    // Once placed and shown in its window; a field that never got there asks for nothing. A field
    // deleted meanwhile takes no call (it is the call's receiver).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void FocusedTextEditor::setBoundText(const QString& text)
{
    if (toPlainText() == text)
        return;
    setPlainText(text);
}
