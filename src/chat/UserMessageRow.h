#pragma once

#include <QWidget>

class ChatTextView;

// The user's message: the text as written in a rounded bubble at the right edge, which keeps at
// least 48 px free at the left.
class UserMessageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int leadingSpace = 48;

    explicit UserMessageRow(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    ChatTextView* textView() const { return m_text; }
    QWidget* bubble() const { return m_bubble; }

private:
    QWidget* m_bubble;
    ChatTextView* m_text;
};
