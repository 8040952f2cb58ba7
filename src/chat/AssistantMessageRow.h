#pragma once

#include "chat/ChatMessageSegment.h"

#include <QList>
#include <QWidget>

class ChatButton;
class Clipboard;
class Clock;
class PlainTextLabel;
class QVBoxLayout;

// A reply (or a system message): its plain runs as selectable text and its code blocks apart,
// the streaming cursor while it arrives, and a button that copies the whole reply once it has
// ended. The widget of each segment stays while the reply grows, so a code block keeps its hover,
// confirmation, selection and sideways scroll.
class AssistantMessageRow : public QWidget {
    Q_OBJECT
public:
    AssistantMessageRow(Clipboard& clipboard, Clock& clock, QWidget* parent = nullptr);

    void setMessage(const QString& content, bool isStreaming);
    const QString& content() const { return m_content; }

    // What is shown, top to bottom (tests and diagnostics).
    QList<QWidget*> segmentWidgets() const { return m_segmentWidgets; }
    // The cursor standing on a line of its own below a last code block.
    bool showsCursorLine() const;
    ChatButton* copyButton() const { return m_copy; }

private:
    Clipboard& m_clipboard;
    Clock& m_clock;
    QString m_content;
    bool m_streaming = false;
    QVBoxLayout* m_segments;
    QList<QWidget*> m_segmentWidgets;
    QList<ChatMessageSegment::Kind> m_kinds;
    PlainTextLabel* m_cursorLine;
    ChatButton* m_copy;
};
