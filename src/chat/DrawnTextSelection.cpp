/*
 * Keeps a text selection as two positions and does the clipboard work shared by views that draw
 * their own text. Views map presses and drags to positions and ask `within` which part of each
 * drawn run to highlight.
 */
#include "chat/DrawnTextSelection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

std::pair<qsizetype, qsizetype> DrawnTextSelection::within(qsizetype start, qsizetype length) const
{
    // Clamps both ends to the run. For example, anchor 8 and cursor 3 give from 3 and to 8, and a
    // run with start 5 and length 10 gives (0, 3).
    return {qBound<qsizetype>(0, from() - start, length), qBound<qsizetype>(0, to() - start, length)};
}

void DrawnTextSelection::select(qsizetype anchor, qsizetype cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
}

void DrawnTextSelection::pressAt(qsizetype at, bool extend)
{
    if (!extend)
        m_anchor = at;
    m_cursor = at;
}

bool DrawnTextSelection::dragTo(qsizetype at)
{
    if (at == m_cursor)
        return false;
    m_cursor = at;
    return true;
}

QString DrawnTextSelection::selectedIn(const QString& text) const
{
    const qsizetype start = from();
    // Caps the end at the text's size so a selection past a shorter text cannot overrun it.
    const qsizetype end = qMin(to(), text.size());
    return start < end ? text.mid(start, end - start) : QString();
}

bool DrawnTextSelection::copyOrSelectAll(const QKeyEvent* e, const QString& text)
{
    if (e->matches(QKeySequence::Copy)) {
        copy(selectedIn(text));
        return true;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        select(0, text.size());
        return true;
    }
    return false;
}

void DrawnTextSelection::copy(const QString& selected)
{
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected);
}

void DrawnTextSelection::offer(const QString& selected)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!selected.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(selected, QClipboard::Selection);
}
