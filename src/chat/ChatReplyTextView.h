#pragma once

#include "chat/DrawnTextSelection.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

// A run of a reply's text, shown exactly as it is (never read as markup), wrapped at word
// boundaries and anywhere within a word wider than the line. Light: each paragraph (the text
// between two line feeds) is shaped and laid out once for the width the view has, and painting
// draws the lines kept, without shaping them again. Text added at the end lays out only the last
// paragraph again. The text can be selected with the mouse and copied (Ctrl+C, the context
// menu, the X11 selection); optionally it ends with the streaming cursor glyph in a dimmer colour.
// For code, lines do not wrap (the text scrolls sideways) and stand one under the other at their
// font's height, as in a plain text editor.
class ChatReplyTextView : public QWidget {
    Q_OBJECT
public:
    ChatReplyTextView(const QFont& font, const QColor& color, qreal lineSpacing, QWidget* parent = nullptr);
    ~ChatReplyTextView() override;

    // Code: no wrapping, lines at their font's height.
    void setCodeLayout(bool code);
    // How far the text is scrolled to the left (code only), within 0 and what is wider than the view.
    void setScrollX(int x);
    int scrollX() const { return m_scrollX; }
    // The widest line's width at the view's width.
    int contentWidth() const;

    // Does nothing when neither changed.
    void setContent(const QString& text, bool showCursor = false);
    // Adds text at the end (before the cursor glyph).
    void appendText(const QString& text);
    void setShowsCursor(bool showCursor);
    const QString& content() const { return m_text; }
    bool showsCursor() const { return m_showCursor; }

    // The position in the text nearest to a point of the view (0 up to the text's length).
    qsizetype positionAt(const QPointF& point) const;
    // Where the text cursor stands before `position`: the middle of its line's height.
    QPointF pointOf(qsizetype position) const;
    // Selects [from, to) of the text.
    void select(qsizetype from, qsizetype to);
    QString selectedText() const;
    // How many lines the text takes at the view's width.
    int lineCount() const;
    // The text as laid out to be drawn, cursor glyph included, paragraphs joined by line feeds.
    QString shownText() const;

    // Takes the width it is given whatever it holds: its natural width is never worked out.
    QSize sizeHint() const override;
    // Text: its height follows its width. Code: one line a line whatever the width.
    bool hasHeightForWidth() const override { return !m_code; }
    int heightForWidth(int width) const override;

protected:
    // Draws the lines kept where the paint asks.
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // A press and a drag select; Shift with a press takes the selection on to it. A release
    // offers the selection for a middle-click paste.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Selects the word under the pointer; a third click right after it, the paragraph.
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    qsizetype wordStart(qsizetype position) const;
    qsizetype wordEnd(qsizetype position) const;
    // Ctrl+C, Ctrl+A and the keys that move the selection's end; the others go to the window.
    void keyPressEvent(QKeyEvent* e) override;
    // Copy and Select All.
    void contextMenuEvent(QContextMenuEvent* e) override;
    void copySelection() const;

    // Consecutive lines of a paragraph laid out together.
    struct LineGroup {
        std::unique_ptr<QTextLayout> layout;
        // Where its text starts in the paragraph's and where its first line stands in it.
        qsizetype offset = 0;
        qreal top = 0;
        // How many of its lines are shown: all of the last group's; of the others those that
        // stood before the lines laid out again.
        int lines = 0;
        qreal widest = 0;
    };

    struct Paragraph {
        // Code units of the text; the line feed after it is not part of it.
        qsizetype start = 0;
        qsizetype length = 0;
        // Laid out at m_width; none until then. One group, or when text was added at its end
        // while it was laid out, the lines kept and then the ones laid out again.
        std::vector<LineGroup> groups;
        // Set while the groups hold the paragraph as it was this many code units long: only the
        // end is laid out again.
        qsizetype grownFrom = -1;
        // Holds no text whose lines could be laid out differently when laid out in groups
        // (right-to-left text, scripts that join or reorder their letters).
        bool plain = false;
        qreal top = 0;
        qreal height = 0;
        qreal widest = 0;
    };

    // Splits the text from the paragraph `from` on; those before it stay.
    void splitFrom(qsizetype from);
    // Lays out what is not laid out yet at `width` (everything when the width changed) and works
    // out the paragraphs' places. Returns the text's height.
    qreal layOut(int width) const;
    void layOutParagraph(Paragraph& paragraph) const;
    // Lays out the text added to a paragraph once `grownFrom` long after the lines it keeps;
    // false when it keeps none.
    bool layOutGrown(Paragraph& paragraph, qsizetype grownFrom) const;
    // Lays out the paragraph's text from `offset` on as a group; `height` is what it takes.
    LineGroup layOutGroup(const Paragraph& paragraph, qsizetype offset, qreal& height) const;
    // Lays out a paragraph in groups as one again (selections are painted over whole lines).
    void joinGroups(Paragraph& paragraph) const;
    // Where the paragraph starts as laid out at the view's width (0 when it is not).
    qreal topOf(qsizetype paragraph) const;
    void contentChanged(qsizetype firstChanged, qreal dirtyTop);
    // Tells the layout around it when its height at its width is another one.
    void noteHeight();

    QFont m_font;
    QColor m_color;
    qreal m_lineSpacing;
    QString m_text;
    bool m_showCursor = false;
    bool m_code = false;
    int m_scrollX = 0;
    mutable std::vector<Paragraph> m_paragraphs;
    // The width the paragraphs are laid out at, -1 for none; the first one that is not.
    mutable int m_width = -1;
    mutable qsizetype m_laidOut = 0;
    mutable qreal m_height = 0;
    mutable qreal m_widest = 0;
    int m_lastHeight = -1;
    DrawnTextSelection m_selection;
    bool m_selecting = false;
    struct DoubleClick {
        ulong timestamp = 0;
        QPointF point;
    };
    // The last double click, while a third click can follow it.
    std::optional<DoubleClick> m_doubleClick;
};
