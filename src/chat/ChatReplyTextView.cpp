#include "chat/ChatReplyTextView.h"

#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>

namespace {

const QColor kSelectionBackground(255, 255, 255, 70);
const QColor kSelectionText(255, 255, 255);

// A line's height and the distance to the next line as a text document lays them out with the
// extra line spacing: the text looks as it does in the program's other text views.
qreal lineAdvance(const QTextLine& line, qreal spacing)
{
    return std::ceil(line.ascent() + line.descent() + line.leading()) + spacing;
}

// Read by screen readers as the text it shows.
class ReplyTextAccessible : public QAccessibleWidget {
public:
    explicit ReplyTextAccessible(ChatReplyTextView* view) : QAccessibleWidget(view, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<ChatReplyTextView*>(widget())->content();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }
};

// Text laid out in groups looks as when laid out whole: no right-to-left text (whose lines are
// ordered by the whole paragraph) and no script whose letters join or reorder across what a line
// holds. Only scripts drawn letter by letter, and the marks, spaces, digits and signs shared by all.
bool isPlain(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return false;
        default:
            break;
        }
        switch (QChar::script(c)) {
        case QChar::Script_Common:
        case QChar::Script_Inherited:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
        case QChar::Script_Hangul:
            break;
        default:
            return false;
        }
    }
    return true;
}

// A line laid out on its own starts as within its paragraph when its first letter has a script
// of its own: the shared characters (spaces, digits, signs, emoji) take the script, and with it
// the font, of the letters before them.
bool startsWithOwnScript(QStringView text)
{
    if (text.isEmpty())
        return false;
    char32_t c = text.at(0).unicode();
    if (QChar::isHighSurrogate(c) && text.size() > 1 && text.at(1).isLowSurrogate())
        c = QChar::surrogateToUcs4(text.at(0), text.at(1));
    const QChar::Script script = QChar::script(c);
    return script != QChar::Script_Common && script != QChar::Script_Inherited;
}

// How far before the end of a text the text added after it can change how it is broken into
// lines or shaped: the line breaking rules and the shaping look a few characters ahead.
constexpr qsizetype kSettledDistance = 8;

// How far above its line a glyph may be drawn.
constexpr int kGlyphOverhang = 4;

QAccessibleInterface* replyTextAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("ChatReplyTextView") && object && object->isWidgetType())
        return new ReplyTextAccessible(static_cast<ChatReplyTextView*>(object));
    return nullptr;
}

} // namespace

ChatReplyTextView::ChatReplyTextView(const QFont& font, const QColor& color, qreal lineSpacing,
                                     QWidget* parent)
    : QWidget(parent), m_font(font), m_color(color), m_lineSpacing(lineSpacing)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(replyTextAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Focus only for copying with the keyboard, as a text view takes it.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // The text stands from the top left: when it grows, only what changed is painted.
    setAttribute(Qt::WA_StaticContents);
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    splitFrom(0);
}

ChatReplyTextView::~ChatReplyTextView() = default;

void ChatReplyTextView::setCodeLayout(bool code)
{
    m_code = code;
    m_laidOut = 0;
    m_width = -1;
    updateGeometry();
    update();
}

void ChatReplyTextView::setScrollX(int x)
{
    x = qBound(0, x, qMax(0, contentWidth() - width()));
    if (x == m_scrollX)
        return;
    m_scrollX = x;
    update();
}

int ChatReplyTextView::contentWidth() const
{
    layOut(width());
    return int(std::ceil(m_widest));
}

void ChatReplyTextView::setContent(const QString& text, bool showCursor)
{
    if (text == m_text && showCursor == m_showCursor)
        return;
    m_text = text;
    m_showCursor = showCursor;
    m_selection.clear();
    m_paragraphs.clear();
    splitFrom(0);
    contentChanged(0, 0);
}

void ChatReplyTextView::appendText(const QString& text)
{
    if (text.isEmpty())
        return;
    const qsizetype last = qsizetype(m_paragraphs.size()) - 1;
    const qreal top = topOf(last);
    // Laid out at the view's width: the lines the added text cannot move are kept.
    const bool laidOut = !m_code && m_width == qMax(1, width()) && last < m_laidOut;
    Paragraph& paragraph = m_paragraphs.back();
    std::vector<LineGroup> groups = std::move(paragraph.groups);
    const qsizetype length = paragraph.length;
    const bool plain = paragraph.plain;
    m_text += text;
    splitFrom(last);
    m_laidOut = qMin(m_laidOut, last);
    if (!laidOut) {
        contentChanged(last, top);
        return;
    }
    Paragraph& grown = m_paragraphs[size_t(last)];
    grown.groups = std::move(groups);
    grown.grownFrom = length;
    grown.plain = plain;
    layOut(width());
    // Only what lies from the lines laid out again down is painted again.
    contentChanged(qsizetype(m_paragraphs.size()), grown.top + grown.groups.back().top);
}

void ChatReplyTextView::setShowsCursor(bool showCursor)
{
    if (showCursor == m_showCursor)
        return;
    m_showCursor = showCursor;
    const qsizetype last = qsizetype(m_paragraphs.size()) - 1;
    contentChanged(last, topOf(last));
}

void ChatReplyTextView::splitFrom(qsizetype from)
{
    qsizetype start = 0;
    if (from > 0 && from <= qsizetype(m_paragraphs.size()))
        start = m_paragraphs.at(size_t(from - 1)).start + m_paragraphs.at(size_t(from - 1)).length + 1;
    else
        from = 0;
    m_paragraphs.resize(size_t(from));
    while (true) {
        const qsizetype lineFeed = m_text.indexOf(QLatin1Char('\n'), start);
        Paragraph paragraph;
        paragraph.start = start;
        paragraph.length = (lineFeed < 0 ? m_text.size() : lineFeed) - start;
        m_paragraphs.push_back(std::move(paragraph));
        if (lineFeed < 0)
            break;
        start = lineFeed + 1;
    }
}

qreal ChatReplyTextView::topOf(qsizetype paragraph) const
{
    if (m_width != (m_code ? 1 : qMax(1, width())))
        return 0;
    return paragraph < m_laidOut ? m_paragraphs.at(size_t(paragraph)).top : m_height;
}

void ChatReplyTextView::contentChanged(qsizetype firstChanged, qreal dirtyTop)
{
    m_laidOut = qMin(m_laidOut, firstChanged);
    m_selection.select(qMin(m_selection.anchor(), m_text.size()), qMin(m_selection.cursor(), m_text.size()));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_text);
        QAccessible::updateAccessibility(&event);
    }
    // What lies from the first changed paragraph down, and the few rows above it that its
    // glyphs may reach into (the cursor glyph's block stands a little above its line).
    const int top = qMax(0, int(std::floor(dirtyTop)) - kGlyphOverhang);
    update(QRect(0, top, width(), qMax(heightForWidth(width()), height()) - top));
    noteHeight();
}

void ChatReplyTextView::layOutParagraph(Paragraph& paragraph) const
{
    const qsizetype grownFrom = std::exchange(paragraph.grownFrom, -1);
    if (grownFrom >= 0 && layOutGrown(paragraph, grownFrom))
        return;
    paragraph.groups.clear();
    qreal height = 0;
    paragraph.groups.push_back(layOutGroup(paragraph, 0, height));
    paragraph.height = height;
    paragraph.widest = paragraph.groups.back().widest;
    paragraph.plain = !m_code && isPlain(QStringView(m_text).mid(paragraph.start, paragraph.length));
}

bool ChatReplyTextView::layOutGrown(Paragraph& paragraph, qsizetype grownFrom) const
{
    if (m_code || !paragraph.plain || paragraph.groups.empty() || grownFrom > paragraph.length)
        return false;
    const QStringView text = QStringView(m_text).mid(paragraph.start, paragraph.length);
    // From the character before: the added text may end a surrogate pair.
    if (!isPlain(text.mid(qMax<qsizetype>(0, grownFrom - 1))))
        return false;
    LineGroup& tail = paragraph.groups.back();
    // Greedy wrapping: a line's break depends on its own text and on the word after it. The
    // added text can change the words near the old end (the line breaking rules look ahead, and
    // the cursor glyph that stood at the end belonged to the last word): the lines from the one
    // before the line where the first of those words starts are laid out again.
    const QStringView tailText = text.mid(tail.offset, grownFrom - tail.offset);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, tailText.data(), tailText.size());
    finder.setPosition(qMax<qsizetype>(0, tailText.size() - kSettledDistance));
    const qsizetype changeable = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    int kept = 0;
    for (int i = 1; i < tail.layout->lineCount() && tail.layout->lineAt(i).textStart() <= changeable; ++i)
        kept = i - 1;
    while (kept > 0 && !startsWithOwnScript(tailText.mid(tail.layout->lineAt(kept).textStart())))
        --kept;
    if (kept == 0 && paragraph.groups.size() == 1)
        return false;
    qsizetype offset = tail.offset;
    qreal top = tail.top;
    if (kept > 0) {
        const QTextLine first = tail.layout->lineAt(kept);
        offset += first.textStart();
        top += first.y();
        tail.lines = kept;
        tail.widest = 0;
        for (int i = 0; i < kept; ++i)
            tail.widest = qMax(tail.widest, tail.layout->lineAt(i).naturalTextWidth());
    } else {
        paragraph.groups.pop_back();
    }
    qreal height = 0;
    LineGroup grown = layOutGroup(paragraph, offset, height);
    grown.top = top;
    paragraph.groups.push_back(std::move(grown));
    paragraph.height = top + height;
    paragraph.widest = 0;
    for (const LineGroup& group : std::as_const(paragraph.groups))
        paragraph.widest = qMax(paragraph.widest, group.widest);
    return true;
}

ChatReplyTextView::LineGroup ChatReplyTextView::layOutGroup(const Paragraph& paragraph, qsizetype offset,
                                                            qreal& height) const
{
    const bool last = &paragraph == &m_paragraphs.back();
    QString text = m_text.mid(paragraph.start + offset, paragraph.length - offset);
    // A paragraph is laid out in groups only when it holds no right-to-left text.
    const bool rightToLeft = offset == 0 && text.isRightToLeft();
    QList<QTextLayout::FormatRange> formats;
    if (last && m_showCursor) {
        QTextLayout::FormatRange glyph;
        glyph.start = int(text.size());
        glyph.length = int(ChatTextView::cursorGlyph.size());
        glyph.format.setForeground(ChatStyle::white(0.7));
        formats.append(glyph);
        text += ChatTextView::cursorGlyph;
    }
    LineGroup group;
    group.offset = offset;
    group.layout = std::make_unique<QTextLayout>(text, m_font);
    QTextLayout& layout = *group.layout;
    QTextOption option(rightToLeft && !m_code ? Qt::AlignRight : Qt::AlignLeft);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(m_code ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    qreal bottom = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        line.setPosition(QPointF(0, y));
        bottom = y + line.height() + m_lineSpacing;
        y += m_code ? line.height() : lineAdvance(line, m_lineSpacing);
        group.widest = qMax(group.widest, line.naturalTextWidth());
    }
    layout.endLayout();
    group.lines = layout.lineCount();
    height = m_code ? y : qMax(y, bottom);
    return group;
}

void ChatReplyTextView::joinGroups(Paragraph& paragraph) const
{
    if (paragraph.groups.size() > 1)
        layOutParagraph(paragraph);
}

qreal ChatReplyTextView::layOut(int width) const
{
    // Code does not wrap: laid out once whatever the width.
    width = m_code ? 1 : qMax(1, width);
    if (width != m_width) {
        m_width = width;
        m_laidOut = 0;
    }
    qreal top = m_laidOut > 0 ? m_paragraphs.at(size_t(m_laidOut - 1)).top +
                                    m_paragraphs.at(size_t(m_laidOut - 1)).height
                              : 0;
    if (m_laidOut == 0)
        m_widest = 0;
    for (qsizetype i = m_laidOut; i < qsizetype(m_paragraphs.size()); ++i) {
        Paragraph& paragraph = m_paragraphs[size_t(i)];
        layOutParagraph(paragraph);
        paragraph.top = top;
        top += paragraph.height;
        m_widest = qMax(m_widest, paragraph.widest);
    }
    m_laidOut = qsizetype(m_paragraphs.size());
    m_height = top;
    return top;
}

int ChatReplyTextView::heightForWidth(int width) const
{
    return int(std::ceil(layOut(width)));
}

QSize ChatReplyTextView::sizeHint() const
{
    return QSize(20, heightForWidth(width()));
}

int ChatReplyTextView::lineCount() const
{
    layOut(width());
    int lines = 0;
    for (const Paragraph& paragraph : std::as_const(m_paragraphs))
        for (const LineGroup& group : paragraph.groups)
            lines += group.lines;
    return lines;
}

QString ChatReplyTextView::shownText() const
{
    layOut(width());
    QStringList paragraphs;
    for (const Paragraph& paragraph : std::as_const(m_paragraphs)) {
        QString shown;
        for (const LineGroup& group : paragraph.groups) {
            const QTextLayout& layout = *group.layout;
            shown += &group == &paragraph.groups.back()
                         ? layout.text()
                         : layout.text().left(layout.lineAt(group.lines - 1).textStart() +
                                              layout.lineAt(group.lines - 1).textLength());
        }
        paragraphs.append(shown);
    }
    return paragraphs.join(QLatin1Char('\n'));
}

void ChatReplyTextView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // At another width the text wraps anew: all of it is painted again (a view of static
    // contents would be painted only where it grew).
    if (!m_code && e->oldSize().width() != width())
        update();
    noteHeight();
}

void ChatReplyTextView::noteHeight()
{
    const int h = heightForWidth(width());
    if (h != m_lastHeight) {
        m_lastHeight = h;
        updateGeometry();
    }
}

void ChatReplyTextView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_laidOut = 0;
        m_width = -1;
        updateGeometry();
        update();
    }
}

void ChatReplyTextView::paintEvent(QPaintEvent* e)
{
    layOut(width());
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_color);
    const QRect dirty = e->rect();
    for (Paragraph& paragraph : m_paragraphs) {
        if (paragraph.top + paragraph.height < dirty.top())
            continue;
        if (paragraph.top > dirty.bottom() + 1)
            break;
        QList<QTextLayout::FormatRange> selections;
        const auto [a, b] = m_selection.within(paragraph.start, paragraph.length);
        if (b > a) {
            QTextLayout::FormatRange selected;
            selected.start = int(a);
            selected.length = int(b - a);
            selected.format.setBackground(kSelectionBackground);
            selected.format.setForeground(kSelectionText);
            selections.append(selected);
            joinGroups(paragraph);
        }
        for (const LineGroup& group : paragraph.groups) {
            const QPointF at(-m_scrollX, paragraph.top + group.top);
            if (&group == &paragraph.groups.back()) {
                group.layout->draw(&p, at, selections, QRectF(dirty));
                continue;
            }
            // The lines kept of a group, where the paint asks.
            for (int i = 0; i < group.lines; ++i) {
                const QTextLine line = group.layout->lineAt(i);
                if (at.y() + line.y() > dirty.bottom() + 1)
                    break;
                if (at.y() + line.y() + line.height() >= dirty.top())
                    line.draw(&p, at);
            }
        }
    }
}

qsizetype ChatReplyTextView::positionAt(const QPointF& point) const
{
    // Above the text: its start; below it: its end.
    if (point.y() < 0)
        return 0;
    if (point.y() >= layOut(width()))
        return m_text.size();
    // The paragraph the point lies in; in it, the line it lies on. Between two lines (their extra
    // spacing) it stands at the end of the upper one, below a paragraph's last line at its end.
    const Paragraph* paragraph = &m_paragraphs.front();
    for (const Paragraph& p : std::as_const(m_paragraphs)) {
        if (p.top > point.y())
            break;
        paragraph = &p;
    }
    const qreal y = point.y() - paragraph->top;
    qsizetype at = 0;
    for (const LineGroup& group : paragraph->groups) {
        for (int i = 0; i < group.lines; ++i) {
            const QTextLine line = group.layout->lineAt(i);
            const qreal top = group.top + line.y();
            if (top > y) {
                at = qMin<qsizetype>(at, group.offset + line.textStart());
            } else if (top + line.height() <= y) {
                at = qMax<qsizetype>(at, group.offset + line.textStart() + line.textLength());
            } else {
                at = group.offset + line.xToCursor(point.x() + m_scrollX);
                return paragraph->start + qBound<qsizetype>(0, at, paragraph->length);
            }
        }
    }
    return paragraph->start + qBound<qsizetype>(0, at, paragraph->length);
}

QPointF ChatReplyTextView::pointOf(qsizetype position) const
{
    layOut(width());
    position = qBound<qsizetype>(0, position, m_text.size());
    const Paragraph* paragraph = &m_paragraphs.front();
    for (const Paragraph& p : std::as_const(m_paragraphs)) {
        if (p.start > position)
            break;
        paragraph = &p;
    }
    // The group whose lines hold it: the last one starting before it.
    const LineGroup* group = &paragraph->groups.front();
    for (const LineGroup& p : paragraph->groups) {
        if (p.offset > position - paragraph->start)
            break;
        group = &p;
    }
    const int at = int(position - paragraph->start - group->offset);
    const QTextLine line = group->layout->lineForTextPosition(at);
    return QPointF(line.cursorToX(at) - m_scrollX,
                   paragraph->top + group->top + line.y() + line.height() / 2);
}

void ChatReplyTextView::select(qsizetype from, qsizetype to)
{
    m_selection.select(qBound<qsizetype>(0, from, m_text.size()), qBound<qsizetype>(0, to, m_text.size()));
    update();
}

QString ChatReplyTextView::selectedText() const
{
    return m_selection.selectedIn(m_text);
}

qsizetype ChatReplyTextView::wordStart(qsizetype position) const
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_text);
    finder.setPosition(position);
    if (finder.isAtBoundary() && finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
        return position;
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? 0 : start;
}

qsizetype ChatReplyTextView::wordEnd(qsizetype position) const
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_text);
    finder.setPosition(position);
    const qsizetype end = finder.toNextBoundary();
    return end < 0 ? m_text.size() : end;
}

void ChatReplyTextView::copySelection() const
{
    DrawnTextSelection::copy(selectedText());
}

void ChatReplyTextView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const qsizetype at = positionAt(e->position());
    // A third click soon after a double click, where it was: the paragraph under the pointer.
    const QStyleHints* hints = QGuiApplication::styleHints();
    if (m_doubleClick &&
        e->timestamp() - m_doubleClick->timestamp <= ulong(hints->mouseDoubleClickInterval()) &&
        (e->position() - m_doubleClick->point).manhattanLength() < hints->startDragDistance()) {
        m_doubleClick.reset();
        const qsizetype start = at > 0 ? m_text.lastIndexOf(u'\n', at - 1) + 1 : 0;
        const qsizetype end = m_text.indexOf(u'\n', start);
        m_selection.select(start, end < 0 ? m_text.size() : end);
        m_selecting = false;
        DrawnTextSelection::offer(selectedText());
        update();
        return;
    }
    m_doubleClick.reset();
    m_selection.pressAt(at, e->modifiers() & Qt::ShiftModifier);
    m_selecting = true;
    update();
}

void ChatReplyTextView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    if (m_selection.dragTo(positionAt(e->position())))
        update();
}

void ChatReplyTextView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_selecting) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_selecting = false;
    DrawnTextSelection::offer(selectedText());
}

void ChatReplyTextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    // The word under the pointer.
    const qsizetype start = wordStart(positionAt(e->position()));
    m_selection.select(start, wordEnd(start));
    m_selecting = false;
    m_doubleClick = DoubleClick{e->timestamp(), e->position()};
    DrawnTextSelection::offer(selectedText());
    update();
}

void ChatReplyTextView::keyPressEvent(QKeyEvent* e)
{
    if (m_selection.copyOrSelectAll(e, m_text)) {
        update();
        return;
    }
    // The selection's moving end goes by characters, by words or to either end of the text.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, m_text);
    characters.setPosition(m_selection.cursor());
    const std::pair<QKeySequence::StandardKey, qsizetype (*)(const ChatReplyTextView&, QTextBoundaryFinder&)>
        moves[] = {
            {QKeySequence::SelectNextChar,
             [](const ChatReplyTextView&, QTextBoundaryFinder& c) { return c.toNextBoundary(); }},
            {QKeySequence::SelectPreviousChar,
             [](const ChatReplyTextView&, QTextBoundaryFinder& c) { return c.toPreviousBoundary(); }},
            {QKeySequence::SelectNextWord,
             [](const ChatReplyTextView& v, QTextBoundaryFinder&) {
                 return v.wordEnd(v.m_selection.cursor());
             }},
            {QKeySequence::SelectPreviousWord,
             [](const ChatReplyTextView& v, QTextBoundaryFinder&) {
                 return v.m_selection.cursor() > 0 ? v.wordStart(v.m_selection.cursor() - 1) : qsizetype(0);
             }},
            {QKeySequence::SelectStartOfDocument,
             [](const ChatReplyTextView&, QTextBoundaryFinder&) { return qsizetype(0); }},
            {QKeySequence::SelectEndOfDocument,
             [](const ChatReplyTextView& v, QTextBoundaryFinder&) { return v.m_text.size(); }},
        };
    for (const auto& [key, move] : moves) {
        if (!e->matches(key))
            continue;
        const qsizetype to = move(*this, characters);
        if (to >= 0)
            select(m_selection.anchor(), to);
        return;
    }
    // Esc and the window's keys belong to the window.
    e->ignore();
}

void ChatReplyTextView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                   &ChatReplyTextView::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!selectedText().isEmpty());
    menu.addSeparator();
    QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                                  [this] { select(0, m_text.size()); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_text.isEmpty());
    menu.exec(e->globalPos());
}
