#pragma once

#include <QString>
#include <QtGlobal>
#include <utility>

class QKeyEvent;

// The selection of a view that draws its text itself: where it was started (its anchor) and where
// its moving end stands (its cursor), as positions in the text the view shows. What a press, a
// drag, Ctrl+C and Ctrl+A do to it and how it reaches the clipboard are the same in every such
// view; what a double click takes, and any key beyond those, each view decides.
class DrawnTextSelection {
public:
    qsizetype anchor() const { return m_anchor; }
    qsizetype cursor() const { return m_cursor; }
    // The selected range [from, to), whichever way it was made.
    qsizetype from() const { return qMin(m_anchor, m_cursor); }
    qsizetype to() const { return qMax(m_anchor, m_cursor); }
    // The selected part of the run [start, start + length) of the text, counted from the run's
    // start; first == second when none of it is.
    std::pair<qsizetype, qsizetype> within(qsizetype start, qsizetype length) const;

    void select(qsizetype anchor, qsizetype cursor);
    void clear() { select(0, 0); }
    // A press at `at`: an empty selection starts there; with `extend`, the selection runs on from
    // its anchor to it.
    void pressAt(qsizetype at, bool extend = false);
    // The moving end dragged to `at`; false when it stood there already.
    bool dragTo(qsizetype at);

    // The selected part of `text`, the text the positions count in.
    QString selectedIn(const QString& text) const;
    // Ctrl+C copies the selected part of `text`, Ctrl+A selects all of it; false for any other key.
    bool copyOrSelectAll(const QKeyEvent* e, const QString& text);

    // Puts selected text on the clipboard; nothing when it is empty.
    static void copy(const QString& selected);
    // As selected text does on X11: offered for a middle-click paste; nothing when it is empty.
    static void offer(const QString& selected);

private:
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
};
