#pragma once

#include <QWidget>

class ChatButton;
class QLineEdit;

// The input row: a one-line field, the translate button (中↔英, a spinner while it runs) and the
// send button. The pane decides what is enabled and what the buttons do.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    static inline const QString placeholder = QStringLiteral("问 声笺 AI 任何问题…");

    explicit ChatComposer(QWidget* parent = nullptr);

    QLineEdit* input() const { return m_input; }
    ChatButton* translateButton() const { return m_translate; }
    ChatButton* sendButton() const { return m_send; }

    void setCanSend(bool canSend);
    void setCanTranslate(bool canTranslate);
    void setTranslating(bool translating);
    // The input field's background.
    static QColor fieldColor();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLineEdit* m_input;
    ChatButton* m_translate;
    ChatButton* m_send;
};
