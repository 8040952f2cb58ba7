#include "chat/ChatTextView.h"

#include "chat/ChatStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <cmath>

ChatTextView::ChatTextView(const QFont& font, const QColor& color, QWidget* parent)
    : QTextEdit(parent), m_color(color)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    setViewportMargins(0, 0, 0, 0);
    // Draws nothing behind its text. Its scroll bars never show, so they need no style of their
    // own (a style sheet would be parsed again for every view made while a reply streams).
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Highlight, QColor(255, 255, 255, 70));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    setPalette(pal);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    // The text stands from the top left: when it grows, only the new part is painted (a changed
    // line repaints itself).
    setAttribute(Qt::WA_StaticContents);
    viewport()->setAttribute(Qt::WA_StaticContents);
    rebuild();
}

ChatTextView::~ChatTextView() = default;

void ChatTextView::setContent(const QString& text, bool showCursor)
{
    if (text == m_text && showCursor == m_showCursor)
        return;
    m_text = text;
    m_showCursor = showCursor;
    rebuild();
}

void ChatTextView::setLineSpacing(qreal pixels)
{
    m_lineSpacing = pixels;
    rebuild();
}

void ChatTextView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    rebuild();
}

QTextCharFormat ChatTextView::textFormat() const
{
    QTextCharFormat text;
    text.setForeground(m_color);
    return text;
}

void ChatTextView::rebuild()
{
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setAlignment(m_alignment);
    if (m_lineSpacing > 0)
        block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    // Inserted as characters: nothing in the text is read as markup.
    cursor.insertText(m_text, textFormat());
    if (m_showCursor) {
        QTextCharFormat glyph = textFormat();
        glyph.setForeground(ChatStyle::white(0.7));
        cursor.insertText(cursorGlyph, glyph);
    }
    contentChanged();
}

void ChatTextView::appendText(const QString& text)
{
    if (text.isEmpty())
        return;
    m_text += text;
    QTextCursor cursor = editAt(endPosition() - (m_showCursor ? int(cursorGlyph.size()) : 0));
    cursor.insertText(text, textFormat());
    cursor.endEditBlock();
    contentChanged();
}

void ChatTextView::setShowsCursor(bool showCursor)
{
    if (showCursor == m_showCursor)
        return;
    m_showCursor = showCursor;
    const int end = endPosition();
    if (showCursor) {
        QTextCursor cursor = editAt(end);
        QTextCharFormat glyph = textFormat();
        glyph.setForeground(ChatStyle::white(0.7));
        cursor.insertText(cursorGlyph, glyph);
        cursor.endEditBlock();
    } else {
        QTextCursor cursor = editAt(end - int(cursorGlyph.size()));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }
    contentChanged();
}

int ChatTextView::endPosition() const
{
    // Before the paragraph end that every document has.
    return document()->characterCount() - 1;
}

QTextCursor ChatTextView::editAt(int position)
{
    QTextCursor cursor(document());
    // Within an edit, placing the cursor does not work out where it stands on screen (which would
    // lay out and shape its line); the document is laid out once, when the edit ends.
    cursor.beginEditBlock();
    cursor.setPosition(position);
    return cursor;
}

void ChatTextView::setFillsWidth(bool fills)
{
    m_fillsWidth = fills;
    updateGeometry();
}

void ChatTextView::contentChanged()
{
    m_measure.reset();
    m_heights.clear();
    m_idealWidth = -1;
    const int h = heightForWidth(width());
    if (h != m_lastHeight) {
        m_lastHeight = h;
        updateGeometry();
    }
}

int ChatTextView::heightForWidth(int width) const
{
    width = qMax(1, width);
    // The shown document is laid out at the view's width, and only where it changed.
    if (qFuzzyCompare(document()->textWidth(), qreal(width)))
        return int(std::ceil(document()->size().height()));
    const auto known = m_heights.constFind(width);
    if (known != m_heights.cend())
        return *known;
    if (!m_measure) {
        m_measure.reset(document()->clone());
        m_measure->setDocumentMargin(0);
    }
    m_measure->setTextWidth(width);
    const int height = int(std::ceil(m_measure->size().height()));
    m_heights.insert(width, height);
    return height;
}

QSize ChatTextView::sizeHint() const
{
    if (m_fillsWidth)
        return QSize(20, heightForWidth(width()));
    if (m_idealWidth < 0) {
        if (!m_measure) {
            m_measure.reset(document()->clone());
            m_measure->setDocumentMargin(0);
        }
        m_measure->setTextWidth(-1);
        m_idealWidth = int(std::ceil(m_measure->idealWidth())) + 2;
    }
    return QSize(m_idealWidth, heightForWidth(m_idealWidth));
}

QSize ChatTextView::minimumSizeHint() const
{
    return QSize(20, heightForWidth(width() > 0 ? width() : sizeHint().width()));
}

void ChatTextView::resizeEvent(QResizeEvent* e)
{
    QTextEdit::resizeEvent(e);
    const int h = heightForWidth(width());
    if (h != m_lastHeight) {
        m_lastHeight = h;
        updateGeometry();
    }
    // Everything shows at once: nothing scrolls inside.
    verticalScrollBar()->setValue(0);
}

void ChatTextView::wheelEvent(QWheelEvent* e)
{
    e->ignore();
}

void ChatTextView::keyPressEvent(QKeyEvent* e)
{
    // Esc and the window's keys belong to the window.
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QTextEdit::keyPressEvent(e);
}
