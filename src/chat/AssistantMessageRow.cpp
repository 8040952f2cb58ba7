#include "chat/AssistantMessageRow.h"

#include "chat/ChatButton.h"
#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"
#include "chat/CodeBlockView.h"
#include "foundation/PlainTextLabel.h"
#include "platform/Clipboard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AssistantMessageRow::AssistantMessageRow(Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QWidget(parent), m_clipboard(clipboard), m_clock(clock)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    m_segments = new QVBoxLayout;
    m_segments->setContentsMargins(0, 0, 0, 0);
    m_segments->setSpacing(8);
    stack->addLayout(m_segments);
    m_cursorLine =
        new PlainTextLabel(ChatTextView::cursorGlyph, ChatStyle::font(13), ChatStyle::white(0.7), this);
    m_cursorLine->hide();
    m_segments->addWidget(m_cursorLine);

    m_copy = new ChatButton(QStringLiteral("doc.on.doc"), 10, ChatStyle::white(0.5), QStringLiteral("复制"),
                            ChatStyle::font(11), this);
    connect(m_copy, &ChatButton::clicked, this, [this] {
        // The raw reply, fences included; no confirmation.
        m_clipboard.clear();
        m_clipboard.setText(m_content);
    });
    m_copy->hide();
    auto* copyRow = new QHBoxLayout;
    copyRow->setContentsMargins(0, 0, 0, 0);
    copyRow->addWidget(m_copy);
    copyRow->addStretch(1);
    stack->addLayout(copyRow);
}

bool AssistantMessageRow::showsCursorLine() const
{
    return !m_cursorLine->isHidden();
}

void AssistantMessageRow::setMessage(const QString& content, bool isStreaming)
{
    if (content == m_content && isStreaming == m_streaming && !m_segmentWidgets.isEmpty())
        return;
    m_content = content;
    m_streaming = isStreaming;
    const QList<ChatMessageSegment> segments = ChatMessageSegment::parse(content);

    // Keep the widget of every segment whose kind stayed; replace the others.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const ChatMessageSegment& segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        if (i < m_segmentWidgets.size() && m_kinds.at(i).isCodeBlock() != segment.kind.isCodeBlock()) {
            // Dropped from the end onwards; rebuilt below.
            while (m_segmentWidgets.size() > i) {
                QWidget* gone = m_segmentWidgets.takeLast();
                m_kinds.removeLast();
                m_segments->removeWidget(gone);
                gone->hide();
                gone->deleteLater();
            }
        }
        if (i < m_segmentWidgets.size()) {
            if (segment.kind.isCodeBlock())
                static_cast<CodeBlockView*>(m_segmentWidgets.at(i))
                    ->setCode(segment.content, segment.kind.language);
            else
                static_cast<ChatTextView*>(m_segmentWidgets.at(i))
                    ->setContent(segment.content, last && isStreaming);
            m_kinds[i] = segment.kind;
            continue;
        }
        QWidget* widget;
        if (segment.kind.isCodeBlock()) {
            widget = new CodeBlockView(segment.content, segment.kind.language, m_clipboard, m_clock, this);
        } else {
            auto* text = new ChatTextView(ChatStyle::font(13), ChatStyle::white(0.94), this);
            text->setLineSpacing(2);
            text->setContent(segment.content, last && isStreaming);
            widget = text;
        }
        m_segments->insertWidget(int(i), widget);
        m_segmentWidgets.append(widget);
        m_kinds.append(segment.kind);
    }
    while (m_segmentWidgets.size() > segments.size()) {
        QWidget* gone = m_segmentWidgets.takeLast();
        m_kinds.removeLast();
        m_segments->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_cursorLine->setVisible(isStreaming && !segments.isEmpty() && segments.last().kind.isCodeBlock());
    m_copy->setVisible(!isStreaming && !content.isEmpty());
}
