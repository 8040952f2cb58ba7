#include "wizard/PreSelectedSampleTextView.h"

#include "wizard/FocusedTextEditor.h"

PreSelectedSampleTextView::PreSelectedSampleTextView(const QString& text, QWidget* parent)
    : QPlainTextEdit(parent)
{
    FocusedTextEditor::setUpTextView(this);
    setPlainText(text);
    // Once placed and shown in its window. A view deleted meanwhile takes no call (it is the
    // call's receiver).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                setFocus(Qt::OtherFocusReason);
            selectAll();
        },
        Qt::QueuedConnection);
}
