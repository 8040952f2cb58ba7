#include "chat/AssistantMessageRow.h"

#include "chat/ChatButton.h"
#include "chat/ChatReplyTextView.h"
#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"
#include "chat/CodeBlockView.h"
#include "foundation/L10n.h"
#include "platform/Clipboard.h"
#include "ui/PlainTextLabel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QResizeEvent>

namespace {

// A run of a reply's segments, one under the other. The row holds its pages rather than every
// segment itself: what Qt does for each of a widget's siblings when it paints, shows or places
// one (painting them, cutting out the opaque ones in front) then costs the same at the end of a
// long reply as at its start. The row places the pages and the segments in them.
class SegmentPage : public QWidget {
public:
    explicit SegmentPage(QWidget* row) : QWidget(row)
    {
        // A page grows at its end: it paints only what it gained.
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    bool event(QEvent* e) override
    {
        // A segment that asks for another size asks the row, at once: the list brings a grown
        // reply's height up to date in a set number of rounds of layout requests.
        if (e->type() == QEvent::LayoutRequest) {
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(parentWidget(), &request);
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace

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

    m_copy = new ChatButton(QStringLiteral("doc.on.doc"), 10, ChatStyle::white(0.5),
                            loc(QStringLiteral("复制")), ChatStyle::font(11), this);
    connect(m_copy, &ChatButton::clicked, this, [this] {
        // The raw reply, fences included; no confirmation.
        m_clipboard.clear();
        m_clipboard.setText(m_content);
    });
    m_copy->hide();
}

qsizetype AssistantMessageRow::partCount() const
{
    return m_segmentWidgets.size() + (m_cursorLine->isHidden() ? 0 : 1) + (m_copy->isHidden() ? 0 : 1);
}

QWidget* AssistantMessageRow::part(qsizetype index) const
{
    if (index < m_segmentWidgets.size())
        return m_segmentWidgets.at(index);
    if (index == m_segmentWidgets.size() && !m_cursorLine->isHidden())
        return m_cursorLine;
    return m_copy;
}

int AssistantMessageRow::heightOf(QWidget* part, int width)
{
    int height = part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    return qBound(part->minimumHeight(), height, part->maximumHeight());
}

int AssistantMessageRow::heightForWidth(int width) const
{
    // At its own width the row is as tall as its parts were laid out.
    if (width == m_laidOutWidth && width == this->width() && m_laidOutHeight >= 0)
        return m_laidOutHeight;
    int height = 0;
    for (qsizetype i = 0, n = partCount(); i < n; ++i) {
        QWidget* p = part(i);
        if (i > 0)
            height += p == m_copy ? copySpacing : segmentSpacing;
        height += heightOf(p, width);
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
    switch (e->type()) {
    case QEvent::LayoutRequest:
        // A part asked for another size: one that may still change.
        layOut(m_settled);
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Show:
        layOut();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void AssistantMessageRow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Another width: every part may take another height. Only taller or shorter: nothing moves.
    if (e->size().width() != e->oldSize().width())
        layOut();
}

void AssistantMessageRow::layOut(qsizetype from)
{
    const int w = width();
    if (w != m_laidOutWidth)
        from = 0;
    const qsizetype n = partCount();
    from = qBound(qsizetype(0), from, n);
    const qsizetype segments = m_segmentWidgets.size();
    int y = 0;
    if (from > 0)
        y = placeInRow(part(from - 1)).bottom() + 1;
    // The top of the page the segment at hand is in, which its place is relative to.
    int pageTop = from < segments ? m_pages.at(from / segmentsPerPage)->y() : 0;
    for (qsizetype i = from; i < n; ++i) {
        QWidget* p = part(i);
        if (i > 0)
            y += p == m_copy ? copySpacing : segmentSpacing;
        const int h = heightOf(p, w);
        // The button keeps its own width at the left; everything else takes the row's width.
        QRect place(0, y, p == m_copy ? p->sizeHint().width() : w, h);
        if (i < segments) {
            if (i % segmentsPerPage == 0)
                pageTop = y;
            place.translate(0, -pageTop);
        }
        if (p->geometry() != place)
            p->setGeometry(place);
        // A page ends where its last segment does.
        if (i < segments && (i % segmentsPerPage == segmentsPerPage - 1 || i == segments - 1)) {
            QWidget* page = m_pages.at(i / segmentsPerPage);
            const QRect pagePlace(0, pageTop, w, y + h - pageTop);
            if (page->geometry() != pagePlace)
                page->setGeometry(pagePlace);
        }
        y += h;
    }
    m_laidOutWidth = w;
    if (y != m_laidOutHeight) {
        m_laidOutHeight = y;
        updateGeometry();
    }
}

bool AssistantMessageRow::hasPartsToMake() const
{
    return m_segmentWidgets.size() < m_segmenter.spans().size();
}

bool AssistantMessageRow::showsCursorLine() const
{
    return !m_cursorLine->isHidden();
}

void AssistantMessageRow::setMessage(const QString& content, bool isStreaming)
{
    if (m_shown && content.size() == m_segmenter.textLength() && isStreaming == m_streaming &&
        !hasPartsToMake())
        return;
    m_shown = true;
    m_streaming = isStreaming;
    // A reply that streamed keeps making its segments a frame's share at a time also once it has
    // ended; one shown whole at once (a conversation opened again) makes them all.
    m_paced = m_paced || isStreaming;
    QElapsedTimer making;
    making.start();
    // Holding the text of a reply that grows would make every piece copy it whole.
    m_content = isStreaming ? QString() : content;
    const qsizetype firstChanged = m_segmenter.update(content);
    if (m_segmenter.startedOver())
        removeSegmentsFrom(0);
    // The segments before the first changed one (and before the one that showed the cursor glyph)
    // stay as they are, also when the reply ends: a long reply is not laid out whole again then.
    // The segments not made yet at the last call come now.
    const qsizetype from = qMin(firstChanged, m_segmentWidgets.size());
    qsizetype settled = !m_segmenter.startedOver() ? from : 0;
    if (m_cursorAt >= 0)
        settled = qMin(settled, m_cursorAt);
    const QList<ChatReplySegmenter::Span>& spans = m_segmenter.spans();

    // A streamed reply makes new segments for so long per frame only: a backlog of pieces (a very
    // long reply arriving fast) is shown over the next frames instead of in one long frame.
    qsizetype made = 0;
    for (qsizetype i = from; i < spans.size(); ++i) {
        // A widget of another kind than its segment now has goes, with all after it.
        if (i < m_segmentWidgets.size() &&
            m_widgetSpans.at(i).kind.isCodeBlock() != spans.at(i).kind.isCodeBlock())
            removeSegmentsFrom(i);
        if (i < m_segmentWidgets.size()) {
            showSpan(i, content);
            continue;
        }
        if (m_paced && made > 0 && making.elapsed() >= segmentsBudgetMs)
            break;
        ++made;
        QWidget* widget = makeSegment(spans.at(i), content);
        widget->show();
        m_segmentWidgets.append(widget);
        m_widgetSpans.append(spans.at(i));
    }
    removeSegmentsFrom(spans.size());

    // The cursor glyph follows the last plain text shown while the reply streams.
    const bool endsInCode = !m_widgetSpans.isEmpty() && m_widgetSpans.last().kind.isCodeBlock();
    const qsizetype cursorAt =
        isStreaming && !m_widgetSpans.isEmpty() && !endsInCode ? m_widgetSpans.size() - 1 : -1;
    if (cursorAt != m_cursorAt) {
        if (m_cursorAt >= 0 && m_cursorAt < m_segmentWidgets.size())
            static_cast<ChatReplyTextView*>(m_segmentWidgets.at(m_cursorAt))->setShowsCursor(false);
        if (cursorAt >= 0)
            static_cast<ChatReplyTextView*>(m_segmentWidgets.at(cursorAt))->setShowsCursor(true);
        m_cursorAt = cursorAt;
    }
    m_cursorLine->setVisible(isStreaming && endsInCode);
    m_copy->setVisible(!isStreaming && !content.isEmpty() && !hasPartsToMake());
    m_settled = qMin(settled, m_segmentWidgets.size());
    layOut(m_settled);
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
        auto* text = static_cast<ChatReplyTextView*>(m_segmentWidgets.at(index));
        if (grows)
            text->appendText(added);
        else
            text->setContent(content.mid(span.start, span.length), text->showsCursor());
    }
    shown = span;
}

void AssistantMessageRow::setBackdrop(const QColor& color)
{
    m_backdrop = color;
    for (QWidget* segment : std::as_const(m_segmentWidgets))
        if (auto* block = qobject_cast<CodeBlockView*>(segment))
            block->setBackdrop(color);
}

QRect AssistantMessageRow::placeInRow(QWidget* part) const
{
    QWidget* parent = part->parentWidget();
    return parent == this ? part->geometry() : part->geometry().translated(parent->pos());
}

QWidget* AssistantMessageRow::makeSegment(const ChatReplySegmenter::Span& span, const QString& content)
{
    // On the last page, or on a new one once that is full.
    const qsizetype index = m_segmentWidgets.size();
    if (index / segmentsPerPage == m_pages.size()) {
        auto* page = new SegmentPage(this);
        page->setGeometry(0, index > 0 ? placeInRow(m_segmentWidgets.last()).bottom() + 1 : 0, width(), 0);
        page->show();
        m_pages.append(page);
    }
    QWidget* page = m_pages.last();
    const QString text = content.mid(span.start, span.length);
    if (span.kind.isCodeBlock()) {
        auto* block = new CodeBlockView(text, span.kind.language, m_clipboard, m_clock, page);
        block->setBackdrop(m_backdrop);
        return block;
    }
    auto* view = new ChatReplyTextView(ChatStyle::font(13), ChatStyle::white(0.94), 2, page);
    // At the row's width from the start: its text is laid out once, at the width it is shown at
    // (a new widget is a hundred pixels wide until the row places it).
    view->resize(width(), 0);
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
    // The pages left without segments go with them.
    while (m_pages.size() * segmentsPerPage >= m_segmentWidgets.size() + segmentsPerPage) {
        QWidget* gone = m_pages.takeLast();
        gone->hide();
        gone->deleteLater();
    }
}
