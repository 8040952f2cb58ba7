#pragma once

#include "chat/ChatReplySegmenter.h"

#include <QColor>
#include <QList>
#include <QWidget>

class ChatButton;
class Clipboard;
class Clock;
class PlainTextLabel;

// A reply (or a system message): its plain runs as selectable text and its code blocks apart,
// the streaming cursor while it arrives, and a button that copies the whole reply once it has
// ended. The widget of each segment stays while the reply grows, so a code block keeps its hover,
// confirmation, selection and sideways scroll. While it streams only the new text is split and
// added to the last segment's widget: a piece costs the same at the end of a long reply as at its
// start. The row keeps no copy of a reply that still grows (the conversation appends to its own).
class AssistantMessageRow : public QWidget {
    Q_OBJECT
public:
    AssistantMessageRow(Clipboard& clipboard, Clock& clock, QWidget* parent = nullptr);

    // The reply as it is now: the same one with more text at its end while it streams.
    void setMessage(const QString& content, bool isStreaming);
    // The reply once it has ended (empty while it streams).
    const QString& content() const { return m_content; }

    // What is shown, top to bottom (tests and diagnostics).
    QList<QWidget*> segmentWidgets() const { return m_segmentWidgets; }
    // Segments of the text given are still to be made (for a streamed reply a call makes new
    // ones for a frame's share of time): the next call with the same text makes more.
    bool hasPartsToMake() const;
    // The cursor standing on a line of its own below a last code block.
    bool showsCursorLine() const;
    ChatButton* copyButton() const { return m_copy; }
    // The opaque colour the row lies on, which its code blocks paint around their corners (see
    // CodeBlockView::setBackdrop).
    void setBackdrop(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    static constexpr int segmentSpacing = 8;
    static constexpr int copySpacing = 4;
    // How many segments a page holds (see SegmentPage).
    static constexpr qsizetype segmentsPerPage = 32;
    // How long one call may make new segments of a streamed reply.
    static constexpr qint64 segmentsBudgetMs = 20;
    // The parts top to bottom as they are shown now: the segments, the cursor line, the button.
    qsizetype partCount() const;
    QWidget* part(qsizetype index) const;
    static int heightOf(QWidget* part, int width);
    // A part's place in the row (a segment's own is in its page).
    QRect placeInRow(QWidget* part) const;
    // Puts the parts from `from` on at their own heights for the row's width, one under the
    // other (those before it stay where they are), and tells the list when the row's height
    // changed. A part whose place and size stay is not touched, so a reply that grows at its end
    // moves and repaints nothing above its end.
    void layOut(qsizetype from = 0);
    void removeSegmentsFrom(qsizetype index);
    QWidget* makeSegment(const ChatReplySegmenter::Span& span, const QString& content);
    void showSpan(qsizetype index, const QString& content);

    Clipboard& m_clipboard;
    Clock& m_clock;
    QString m_content;
    bool m_streaming = false;
    bool m_shown = false;
    bool m_paced = false;
    QColor m_backdrop;
    ChatReplySegmenter m_segmenter;
    QList<QWidget*> m_segmentWidgets;
    // The pages the segments are on, top to bottom: the one at i holds those from i * segmentsPerPage.
    QList<QWidget*> m_pages;
    // What each widget shows: its span of the reply.
    QList<ChatReplySegmenter::Span> m_widgetSpans;
    // The plain segment that shows the cursor glyph, or -1.
    qsizetype m_cursorAt = -1;
    PlainTextLabel* m_cursorLine;
    ChatButton* m_copy;
    int m_laidOutHeight = -1;
    int m_laidOutWidth = -1;
    // The segments before this one no longer change while the reply grows; a part asking for
    // another size is one of those after it.
    qsizetype m_settled = 0;
};
