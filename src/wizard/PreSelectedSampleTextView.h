#pragma once

#include <QPlainTextEdit>

// The rewrite task's sample: the text shown in the practice field's look, editable, with all of
// it selected and the keyboard focus taken once it is on screen, so that the rewrite shortcut finds
// a selection. Nothing is read back from it.
class PreSelectedSampleTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PreSelectedSampleTextView(const QString& text, QWidget* parent = nullptr);
};
