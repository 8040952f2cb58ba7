#include "wizard/PreSelectedSampleTextView.h"

#include "wizard/FocusedTextEditor.h"

#include <QPointer>

PreSelectedSampleTextView::PreSelectedSampleTextView(const QString& text, QWidget* parent)
    : QPlainTextEdit(parent)
{
    FocusedTextEditor::setUpTextView(this);
    setPlainText(text);
    QPointer<PreSelectedSampleTextView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (self->isVisible())
                self->setFocus(Qt::OtherFocusReason);
            self->selectAll();
        },
        Qt::QueuedConnection);
}
