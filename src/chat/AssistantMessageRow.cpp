#include "chat/AssistantMessageRow.h"

#include "chat/ChatButton.h"
#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"
#include "chat/CodeBlockView.h"
#include "foundation/PlainTextLabel.h"
#include "platform/Clipboard.h"

#include <QEvent>

AssistantMessageRow::AssistantMessageRow(Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QWidget(parent), m_clipboard(clipboard), m_clock(clock)
{
    // Its segments stand from the top and the reply grows at its end: a taller row paints only
    // what it gained.
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_cursorLine =
        new PlainTextLabel(ChatTextView::cursorGlyph, ChatStyle::font(13), ChatStyle::white(0.7), this);
    m_cursorLine->hide();

    m_copy = new ChatButton(QStringLiteral("doc.on.doc"), 10, ChatStyle::white(0.5), QStringLiteral("复制"),
                            ChatStyle::font(11), this);
    connect(m_copy, &ChatButton::clicked, this, [this] {
        // The raw reply, fences included; no confirmation.
        m_clipboard.clear();
        m_clipboard.setText(m_content);
    });
    m_copy->hide();
}

QList<QWidget*> AssistantMessageRow::shownParts() const
{
    QList<QWidget*> parts = m_segmentWidgets;
    if (!m_cursorLine->isHidden())
        parts.append(m_cursorLine);
    if (!m_copy->isHidden())
        parts.append(m_copy);
    return parts;
}

int AssistantMessageRow::heightOf(QWidget* part, int width)
{
    int height = part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    return qBound(part->minimumHeight(), height, part->maximumHeight());
}

int AssistantMessageRow::heightForWidth(int width) const
{
    int height = 0;
    const QList<QWidget*> parts = shownParts();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            height += parts.at(i) == m_copy ? copySpacing : segmentSpacing;
        height += heightOf(parts.at(i), width);
    }
    return height;
}

QSize AssistantMessageRow::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

QSize AssistantMessageRow::minimumSizeHint() const
{
    return QSize(0, heightForWidth(width() > 0 ? width() : 400));
}

bool AssistantMessageRow::event(QEvent* e)
{
    // A part asked for another size.
    if (e->type() == QEvent::LayoutRequest)
        layOut();
    return QWidget::event(e);
}

void AssistantMessageRow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layOut();
}

void AssistantMessageRow::layOut()
{
    const int w = width();
    int y = 0;
    const QList<QWidget*> parts = shownParts();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QWidget* part = parts.at(i);
        if (i > 0)
            y += part == m_copy ? copySpacing : segmentSpacing;
        const int h = heightOf(part, w);
        // The button keeps its own width at the left; everything else takes the row's width.
        const QRect place(0, y, part == m_copy ? part->sizeHint().width() : w, h);
        if (part->geometry() != place)
            part->setGeometry(place);
        y += h;
    }
    if (y != m_laidOutHeight) {
        m_laidOutHeight = y;
        updateGeometry();
    }
}

bool AssistantMessageRow::showsCursorLine() const
{
    return !m_cursorLine->isHidden();
}

void AssistantMessageRow::setMessage(const QString& content, bool isStreaming)
{
    if (m_shown && content.size() == m_segmenter.textLength() && isStreaming == m_streaming)
        return;
    m_shown = true;
    m_streaming = isStreaming;
    // Holding the text of a reply that grows would make every piece copy it whole.
    m_content = isStreaming ? QString() : content;
    const qsizetype firstChanged = m_segmenter.update(content);
    if (m_segmenter.startedOver())
        removeSegmentsFrom(0);
    const QList<ChatReplySegmenter::Span>& spans = m_segmenter.spans();

    for (qsizetype i = firstChanged; i < spans.size(); ++i) {
        // A widget of another kind than its segment now has goes, with all after it.
        if (i < m_segmentWidgets.size() &&
            m_widgetSpans.at(i).kind.isCodeBlock() != spans.at(i).kind.isCodeBlock())
            removeSegmentsFrom(i);
        if (i < m_segmentWidgets.size()) {
            showSpan(i, content);
            continue;
        }
        QWidget* widget = makeSegment(spans.at(i), content);
        widget->show();
        m_segmentWidgets.append(widget);
        m_widgetSpans.append(spans.at(i));
    }
    removeSegmentsFrom(spans.size());

    // The cursor glyph follows the last plain text while the reply streams.
    const qsizetype cursorAt =
        isStreaming && !spans.isEmpty() && !spans.last().kind.isCodeBlock() ? spans.size() - 1 : -1;
    if (cursorAt != m_cursorAt) {
        if (m_cursorAt >= 0 && m_cursorAt < m_segmentWidgets.size())
            static_cast<ChatTextView*>(m_segmentWidgets.at(m_cursorAt))->setShowsCursor(false);
        if (cursorAt >= 0)
            static_cast<ChatTextView*>(m_segmentWidgets.at(cursorAt))->setShowsCursor(true);
        m_cursorAt = cursorAt;
    }
    m_cursorLine->setVisible(isStreaming && !spans.isEmpty() && spans.last().kind.isCodeBlock());
    m_copy->setVisible(!isStreaming && !content.isEmpty());
    layOut();
}

void AssistantMessageRow::showSpan(qsizetype index, const QString& content)
{
    const ChatReplySegmenter::Span& span = m_segmenter.spans().at(index);
    ChatReplySegmenter::Span& shown = m_widgetSpans[index];
    if (span == shown)
        return;
    // Mostly the same start with more text: only that is added. Otherwise (a fence took the end
    // of a run, a closing fence the last line feed of a block) the segment is set anew.
    const bool grows = span.start == shown.start && span.length >= shown.length;
    const QString added = grows ? content.mid(shown.end(), span.end() - shown.end()) : QString();
    if (span.kind.isCodeBlock()) {
        auto* block = static_cast<CodeBlockView*>(m_segmentWidgets.at(index));
        block->setLanguage(span.kind.language);
        if (grows)
            block->appendCode(added);
        else
            block->setCode(content.mid(span.start, span.length), span.kind.language);
    } else {
        auto* text = static_cast<ChatTextView*>(m_segmentWidgets.at(index));
        if (grows)
            text->appendText(added);
        else
            text->setContent(content.mid(span.start, span.length), text->showsCursor());
    }
    shown = span;
}

QWidget* AssistantMessageRow::makeSegment(const ChatReplySegmenter::Span& span, const QString& content)
{
    const QString text = content.mid(span.start, span.length);
    if (span.kind.isCodeBlock())
        return new CodeBlockView(text, span.kind.language, m_clipboard, m_clock, this);
    auto* view = new ChatTextView(ChatStyle::font(13), ChatStyle::white(0.94), this);
    view->setFillsWidth(true);
    view->setLineSpacing(2);
    view->setContent(text);
    return view;
}

void AssistantMessageRow::removeSegmentsFrom(qsizetype index)
{
    while (m_segmentWidgets.size() > index) {
        QWidget* gone = m_segmentWidgets.takeLast();
        m_widgetSpans.removeLast();
        if (m_cursorAt == m_segmentWidgets.size())
            m_cursorAt = -1;
        gone->hide();
        gone->deleteLater();
    }
}
