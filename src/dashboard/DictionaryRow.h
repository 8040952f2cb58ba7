#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// One word of the custom word list as the list draws it: a quote mark, the word as stored (plain
// text, on one line, cut with an ellipsis at its end when it is wider than the row, laid out in
// its own writing direction) and a delete button that is always there, brighter with a grey circle
// while the pointer is over the row. The row the keyboard is on looks hovered, inside a ring. Rows are drawn,
// not built: a list of any length costs only the rows in sight.
class DictionaryRow {
public:
    DictionaryRow() = delete;

    static constexpr int paddingX = 14;
    static constexpr int paddingY = 10;
    static constexpr int spacing = 10;
    static constexpr int quoteSide = 12; // the 10 pt symbol's box
    static constexpr int deleteSide = 22;

    static QFont font();
    static int height();
    static QRect quoteRect(const QRect& row);
    static QRect wordRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);

    // The word as one line that fits width: line breaks shown as spaces, an ellipsis at its end
    // (in reading order) when it is cut. Only a bounded prefix of a long word is laid out.
    static QString shownText(const QString& word, int width);
    // The word's own direction (its first strong character), which its line is laid out in.
    static Qt::LayoutDirection direction(const QString& word);

    // Paints the row into rect; shown is shownText() for the word rect's width. focused draws the
    // keyboard's ring around the row.
    static void paint(QPainter& painter, const QRect& rect, const QString& word, const QString& shown,
                      bool hover, bool focused = false);
};
