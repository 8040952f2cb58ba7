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
    ChatStyle::makeTransparent(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Highlight, QColor(255, 255, 255, 70));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    setPalette(pal);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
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
    QTextCharFormat text;
    text.setForeground(m_color);
    // Inserted as characters: nothing in the text is read as markup.
    cursor.insertText(m_text, text);
    if (m_showCursor) {
        QTextCharFormat glyph = text;
        QColor dim = Qt::white;
        dim.setAlphaF(0.7f);
        glyph.setForeground(dim);
        cursor.insertText(cursorGlyph, glyph);
    }
    m_measure.reset(doc->clone());
    m_measure->setDocumentMargin(0);
    updateGeometry();
}

int ChatTextView::heightForWidth(int width) const
{
    m_measure->setTextWidth(qMax(1, width));
    return int(std::ceil(m_measure->size().height()));
}

QSize ChatTextView::sizeHint() const
{
    m_measure->setTextWidth(-1);
    const int ideal = int(std::ceil(m_measure->idealWidth())) + 2;
    return QSize(ideal, heightForWidth(ideal));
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
