#pragma once

#include <QPlainTextEdit>

// The practice tasks' scratch field: a plain-text editor without a frame or background (13 px
// text, 4 px inset) bound to a text of its owner both ways. Every change is written back; a
// text set from outside replaces the content only when it differs, so the caret and a running
// input-method composition stay. It takes the keyboard focus by itself once it is on screen, so
// that what a practice flow pastes lands in it.
class FocusedTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit FocusedTextEditor(const QString& text, QWidget* parent = nullptr);

    // The set-up both practice text views share.
    static void setUpTextView(QPlainTextEdit* view);

public Q_SLOTS:
    void setBoundText(const QString& text);

Q_SIGNALS:
    // The content changed (also through setBoundText()); the owner writes it back.
    void boundTextChanged(const QString& text);
};
