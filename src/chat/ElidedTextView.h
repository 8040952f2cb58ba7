#pragma once

#include "chat/DrawnTextSelection.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// Text drawn as it is (never read as markup) on at most maxLines lines, wrapped at word
// boundaries (anywhere within a longer word); the end of a longer text is cut off with "…". Only a
// bounded beginning of a very long text is laid out. maxLines 0: as many lines as it needs.
class ElidedTextView : public QWidget {
    Q_OBJECT
public:
    // Characters laid out at most.
    static constexpr qsizetype layoutLimit = 4000;

    ElidedTextView(const QFont& font, const QColor& color, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // The shown text can be selected with the mouse and copied (Ctrl+C, or the context menu).
    void setSelectable(bool selectable);
    bool isSelectable() const { return m_selectable; }
    // The selected part of the text as shown (lines joined by line feeds).
    QString selectedText() const;
    void setAlignment(Qt::Alignment alignment);
    // The lines as drawn at a width, the last one with its "…" when the text was cut.
    QStringList visibleLines(int width) const;
    struct Line {
        QString text;
        // As tall as its tallest glyph's font (a Chinese fallback font is taller than a Latin one).
        qreal height;
    };
    QList<Line> layoutLines(int width) const;

    // One line is one line at any width.
    bool hasHeightForWidth() const override { return m_maxLines != 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The shown text: the lines as drawn at the view's width, joined by line feeds.
    QString shownText() const;
    // The position in the shown text nearest to a point.
    qsizetype positionAt(const QPointF& point) const;
    // Where a line's text starts across the widget's width.
    qreal lineLeft(const QString& line) const;
    void copySelection() const;

    QFont m_font;
    QColor m_color;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QString m_text;
    bool m_selectable = false;
    DrawnTextSelection m_selection;
};
