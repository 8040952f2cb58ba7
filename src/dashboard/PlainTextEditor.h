#pragma once

#include <QPlainTextEdit>
#include <QSize>

// A multi-line editor of plain text on a transparent background, so the form around it draws the
// field. It writes every change back through textEdited() at once, takes a text from outside only
// when it differs from its own and never while an input method is composing, and reports when
// editing begins and ends one event-loop turn late (the report sheet's placeholder follows it).
// Tab and Control+Tab (with Shift, backwards) move the focus; they never type a tab.
class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // `insets`: the distance between the text and the editor's edges, horizontally and vertically;
    // `fontSize` in pixels.
    PlainTextEditor(const QString& text, QSize insets, int fontSize, QWidget* parent = nullptr);

    // The bound text (what the view holds, without an open composition).
    QString text() const { return m_text; }
    // A text from outside: replaces the view's text only when it differs, and not while an input
    // method is composing (the composition is neither committed nor lost).
    void setText(const QString& text);

    bool isEditing() const { return m_editing; }
    // An input method is composing (its preedit is shown but not yet part of the text).
    bool hasMarkedText() const { return m_composing; }

Q_SIGNALS:
    // The user changed the text.
    void textEdited(const QString& text);
    void editingChanged(bool editing);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onContentsChanged();
    // Sets isEditing() after this turn of the event loop; nothing happens once the editor is gone.
    void setEditingLater(bool editing);

    QString m_text;
    bool m_editing = false;
    bool m_composing = false;
    bool m_replacing = false;
};
