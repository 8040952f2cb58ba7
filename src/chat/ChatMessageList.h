#pragma once

#include "foundation/ChatMessage.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QUuid>

class Clipboard;
class Clock;
class QVBoxLayout;

// The scrolling list of a conversation's messages, one row per message (the user's as a bubble,
// every other as a reply), kept in step with the conversation: rows are added and removed by
// message id and only the row whose text grew is redrawn. Every change brings the end into view.
class ChatMessageList : public QScrollArea {
    Q_OBJECT
public:
    // The window's black tint at 96 % over its dark glass, as one opaque colour.
    static inline const QColor backgroundColor{1, 1, 1};

    ChatMessageList(Clipboard& clipboard, Clock& clock, QWidget* parent = nullptr);

    // Returns the indexes of the messages whose rows have more to show at the next frame.
    QList<int> setMessages(const QList<ChatMessage>& messages);
    // The text of this message grew. True when its row has more to show at the next frame.
    bool updateMessage(const ChatMessage& message);
    // The rows in order (tests and diagnostics).
    QList<QWidget*> rows() const;
    void scrollToEnd();

private:
    // Brings the end into view at once, the grown rows laid out first.
    void showEndNow();
    void updateRow(QWidget* row, const ChatMessage& message);

    Clipboard& m_clipboard;
    Clock& m_clock;
    QWidget* m_container;
    QVBoxLayout* m_rows;
    QList<QUuid> m_order;
    QHash<QUuid, QWidget*> m_rowById;
    // A scroll to the end waits for the layout.
    bool m_scrollQueued = false;
};
