#include "wizard/FocusedTextEditor.h"

#include "ui/UiStyle.h"

#include <QPointer>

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

FocusedTextEditor::FocusedTextEditor(const QString& text, std::function<void(const QString&)> write,
                                     QWidget* parent)
    : QPlainTextEdit(parent), m_write(std::move(write))
{
    setUpTextView(this);
    setPlainText(text);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_write)
            m_write(toPlainText());
    });
    // Once placed and shown in its window; a field that never got there asks for nothing.
    QPointer<FocusedTextEditor> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->isVisible())
                self->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void FocusedTextEditor::setBoundText(const QString& text)
{
    if (toPlainText() == text)
        return;
    setPlainText(text);
}
