#pragma once

#include <QWidget>

class AppState;
class QPlainTextEdit;

// The floating card's preview editor: the text waiting for Apply, editable, on a rounded faintly
// white box. It shows the state's text; what the user types it hands on with edited(), and a press
// into it with pressed() (so the panel can take the keyboard focus first).
class EditorCardBody : public QWidget {
    Q_OBJECT
public:
    explicit EditorCardBody(const AppState& state, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    // Follows the state's text (the cursor goes to its end); no edited() for it.
    void refresh();

Q_SIGNALS:
    void edited(const QString& text);
    void pressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const AppState& m_state;
    QPlainTextEdit* m_editor;
    bool m_updating = false;
};
