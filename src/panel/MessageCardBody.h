#pragma once

#include <QWidget>

class AppState;
class QLabel;
class SymbolView;

// The floating card's body for the last error or notice: the whole text, wrapped and centred in
// the body, with its symbol centred 32 px above (an orange triangle for an error, an info circle
// for a notice).
class MessageCardBody : public QWidget {
    Q_OBJECT
public:
    enum class Kind { error, notice };

    MessageCardBody(Kind kind, const AppState& state, QWidget* parent = nullptr);

    // Follows the state's error (or notice) text.
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();

    Kind m_kind;
    const AppState& m_state;
    QLabel* m_text;
    SymbolView* m_symbol;
};
