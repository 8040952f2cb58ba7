/*
 * Paints a list of words as fixed-height rows with 1-pixel separators, all in one widget. It
 * handles hover, a press-and-release on each row's delete button, keyboard movement of a current
 * row, and a staggered fade-and-rise for added rows. setWords is the single way to change the
 * content: it restarts the insert animation, clamps the hover and current rows and tells assistive
 * technology what changed. For screen readers, an installed factory gives the list an interface
 * that builds row interfaces on demand; each row registers one delete-button child lazily. The
 * list never deletes a word itself: it emits deleteRequested with the word.
 */
#include "dashboard/DictionaryList.h"

#include "dashboard/DictionaryRow.h"
#include "dashboard/RowInsertAnimation.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/AccessibleChildren.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace {

// What a screen reader sees of a row's delete button: a button named "Delete" that can be pressed.
// It lives as long as its row's interface, which deletes it.
class DeleteButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    DeleteButtonAccessible(DictionaryList* list, int row, QAccessibleInterface* rowInterface)
        : m_list(list), m_row(row), m_rowInterface(rowInterface)
    {}

    // The interface is valid while the list exists and its row index is in range; it stands for a
    // position, not a word.
    bool isValid() const override { return m_list && m_row < m_list->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_rowInterface; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? loc(QStringLiteral("Delete")) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // Accessibility rectangles are in screen coordinates, so the button's local rectangle is
        // mapped through globalRect.
        return isValid() ? globalRect(m_list, m_list->deleteButtonRect(m_row)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // A row that is gone, or scrolled out of the visible region, is reported both invisible
        // and offscreen.
        state.invisible = state.offscreen = !isValid() || !m_list->isRowShown(m_row);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override
    {
        // Only the press action is accepted; any other name, or a row no longer in range, does
        // nothing.
        if (action != pressAction() || !isValid())
            return;
        // As a button does, the press takes effect once the call has returned: the deletion
        // replaces the rows, and this interface with them.
        const QPointer<DictionaryList> list = m_list;
        const int row = m_row;
        const QString word = m_list->words().at(row);
        // The list pointer, row and word are captured before queueing. When the call runs, it
        // deletes only if the list still exists and the same word still sits at that row. A press
        // that arrives after rows shifted therefore deletes nothing, rather than a neighbouring
        // word.
        QMetaObject::invokeMethod(
            m_list,
            [list, row, word] {
                if (list && row < list->rowCount() && list->words().at(row) == word)
                    list->requestDelete(row);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<DictionaryList> m_list;
    int m_row;
    QAccessibleInterface* m_rowInterface;
};

// What a screen reader sees of a row: a list item named by its word, holding its delete button. A
// row is its position: when the words change, the same row may hold another word.
class WordRowAccessible final : public QAccessibleInterface {
public:
    WordRowAccessible(DictionaryList* list, int row) : m_list(list), m_row(row) {}
    ~WordRowAccessible() override
    {
        // The row owns its button interface and unregisters it when the row goes.
        if (m_button)
            QAccessible::deleteAccessibleInterface(m_button);
    }

    int row() const { return m_row; }
    bool inRange() const { return m_list && m_row < m_list->rowCount(); }

    // Valid while its list is there: a row gone from the list is still told about as it goes.
    bool isValid() const override { return m_list; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && inRange() ? button() : nullptr;
    }
    int childCount() const override { return inRange() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The child is recognised by comparing it with the interface registered under the cached
        // id.
        return child && m_button && child == QAccessible::accessibleInterface(m_button) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return inRange() && globalRect(m_list, m_list->deleteButtonRect(m_row)).contains(x, y) ? button()
                                                                                               : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && inRange() ? m_list->words().at(m_row) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return inRange() ? globalRect(m_list, m_list->rowRect(m_row)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = state.offscreen = !inRange() || !m_list->isRowShown(m_row);
        // Focusable follows the list's tab-focus policy.
        state.focusable = m_list && (m_list->focusPolicy() & Qt::TabFocus);
        // Only the current row of a focused list is reported focused.
        state.focused = inRange() && m_list->hasFocus() && m_list->currentRow() == m_row;
        return state;
    }

private:
    // The button is registered on first request. Its id is cached in a mutable member because
    // child() and childAt() are const.
    QAccessibleInterface* button() const
    {
        if (!m_button)
            m_button = QAccessible::registerAccessibleInterface(
                new DeleteButtonAccessible(m_list, m_row, const_cast<WordRowAccessible*>(this)));
        return QAccessible::accessibleInterface(m_button);
    }

    QPointer<DictionaryList> m_list;
    int m_row;
    mutable QAccessible::Id m_button = 0;
};

// The list as a screen reader sees it. Row interfaces are made when asked for and kept (a screen
// reader knows an object by its identity), so a long list costs only the rows it was asked about.
class WordListAccessible final : public QAccessibleWidget {
public:
    explicit WordListAccessible(DictionaryList* list) : QAccessibleWidget(list, QAccessible::List) {}

    DictionaryList* list() const { return static_cast<DictionaryList*>(widget()); }

    int childCount() const override { return list()->rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= list()->rowCount())
            return nullptr;
        return m_rows.get(index, [&] { return new WordRowAccessible(list(), index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const WordRowAccessible*>(child);
        // A row from another list's interface, or one now out of range, gets -1.
        return row && row->inRange() && row->parent() == this ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Off any row, rowAt gives -1, and child(-1) returns null.
        return child(list()->rowAt(list()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface* focusChild() const override
    {
        // The current row is the focus child only while the list itself has focus; otherwise the
        // widget's default answer applies.
        if (list()->hasFocus() && list()->currentRow() >= 0)
            return child(list()->currentRow());
        return QAccessibleWidget::focusChild();
    }

    // After the words changed from before: rows that are gone are told so and dropped, rows that
    // now hold another word say that their name changed.
    void wordsChanged(const QStringList& before)
    {
        const QStringList& words = list()->words();
        // Rows at or past the new size count as gone. Rows whose word differs from before, or
        // which are new, count as renamed. Before [a,b,c] and after [a,c]: row 2 is gone and row 1
        // is renamed from b to c.
        m_rows.listChanged([&](int row) { return row >= words.size(); },
                           [&](int row) { return row >= before.size() || before.at(row) != words.at(row); });
    }

private:
    mutable AccessibleChildren<int> m_rows;
};

QAccessibleInterface* wordListAccessible(const QString& className, QObject* object)
{
    // The factory matches by class name and checks isWidgetType before the static_cast. Other
    // classes get null, so other factories or the defaults handle them.
    if (className == QLatin1String("DictionaryList") && object && object->isWidgetType())
        return new WordListAccessible(static_cast<DictionaryList*>(object));
    return nullptr;
}

} // namespace

DictionaryList::DictionaryList(QWidget* parent) : QWidget(parent), m_insert(new QVariantAnimation(this))
{
    // The static local installs the factory once per process, when the first list is built.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(wordListAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("wordList"));
    // Tab reaches the rows; a click does not take the focus from where the user types.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    // A fixed vertical policy makes the height follow contentHeight exactly; a surrounding scroll
    // area scrolls it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_insert->setStartValue(0);
    // Each animation tick repaints only the band of incoming rows. The finished handler repaints
    // once more at full progress and then clears m_coming, so every row counts as fully in.
    connect(m_insert, &QVariantAnimation::valueChanged, this, [this] { updateComingRows(); });
    connect(m_insert, &QAbstractAnimation::finished, this, [this] {
        updateComingRows();
        m_coming.clear();
    });
}

int DictionaryList::rowPitch()
{
    // A row's pitch is its height plus the 1-pixel separator below it.
    return DictionaryRow::height() + 1;
}

int DictionaryList::contentHeight() const
{
    // The last row has no separator, hence the −1. With row height h, three rows take 3(h+1)−1. An
    // empty list takes 0.
    return m_words.isEmpty() ? 0 : rowCount() * rowPitch() - 1;
}

QSize DictionaryList::sizeHint() const
{
    // A width of 0 leaves the width to the layout.
    return {0, contentHeight()};
}

QSize DictionaryList::minimumSizeHint() const
{
    return sizeHint();
}

QRect DictionaryList::rowRect(int row) const
{
    // The rectangle ignores the insert animation: the hit area stays fixed while a row rises.
    return {0, row * rowPitch(), width(), DictionaryRow::height()};
}

QRect DictionaryList::deleteButtonRect(int row) const
{
    return DictionaryRow::deleteButtonRect(rowRect(row));
}

int DictionaryList::rowAt(const QPoint& position) const
{
    if (position.y() < 0 || position.x() < 0 || position.x() >= width())
        return -1;
    const int row = position.y() / rowPitch();
    // A point in the separator under a row, or below the last row, hits no row.
    if (row >= rowCount() || position.y() - row * rowPitch() >= DictionaryRow::height())
        return -1;
    return row;
}

QString DictionaryList::shownText(int row) const
{
    const QString& word = m_words.at(row);
    // This is the text the row draws for its word at the width of the word area.
    return DictionaryRow::shownText(word, DictionaryRow::wordRect(rowRect(row)).width());
}

qreal DictionaryList::insertProgress(int row) const
{
    // Rows not waiting in m_coming are fully in.
    const auto coming = m_coming.find(row);
    if (coming == m_coming.end())
        return 1;
    const int duration = int(RowInsertAnimation::duration.count());
    // The animation's value is the elapsed time in ms. Subtracting the row's delay and dividing by
    // the duration gives 0 when the row's delay is reached and 1 once a further duration has
    // passed. Clamped, it is then eased with OutCubic.
    const qreal linear =
        qBound(0.0, qreal(m_insert->currentValue().toInt() - coming->second) / duration, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(linear);
}

void DictionaryList::setWords(const QStringList& words, bool animate)
{
    // std::exchange keeps the old list for the comparisons below.
    const QStringList before = std::exchange(m_words, words);
    // Rows of an earlier change are in place at once, as rows built anew would be.
    m_insert->stop();
    m_coming.clear();
    // Only growth animates; a shrink or same-size change shows at once. Each row whose word
    // differs from the word at the same index before waits for that index's delay. Before [a,b]
    // and after [a,x,b], rows 1 and 2 animate.
    if (animate && words.size() > before.size()) {
        int last = 0;
        for (int i = 0; i < rowCount(); ++i) {
            if (i < before.size() && before.at(i) == words.at(i))
                continue;
            last = int(RowInsertAnimation::delay(i).count());
            m_coming.emplace(i, last);
        }
        if (!m_coming.empty()) {
            // The run lasts until the last waiting row finishes. The end value equals the
            // duration, so currentValue tracks elapsed milliseconds.
            const int total = last + int(RowInsertAnimation::duration.count());
            m_insert->setEndValue(total);
            m_insert->setDuration(total);
            m_insert->start();
        }
    }
    // Hover past the new end is dropped, and any press is dropped. A release after the change
    // therefore cannot delete.
    if (m_hovered >= rowCount())
        m_hovered = -1;
    m_pressed = -1;
    // The current row keeps its place: after a deletion it holds the word that moved up (or, at the
    // end, the new last word).
    const int current = m_current;
    // On an empty list the current row becomes −1.
    m_current = std::min(m_current, rowCount() - 1);
    updateGeometry();
    update();
    announceChange(before);
    // Focus is announced again only if the current index moved or now holds another word. Deleting
    // the last word, for example, moves the current row up by one.
    if (hasFocus() && m_current >= 0 &&
        (m_current != current || current >= before.size() || before.at(current) != m_words.at(m_current))) {
        scrollToRow(m_current);
        announceFocus();
    }
}

void DictionaryList::setCurrentRow(int row)
{
    // The row is clamped to −1 through rowCount()−1, so on an empty list it is always −1.
    row = std::clamp(row, -1, rowCount() - 1);
    if (row == m_current)
        return;
    updateRow(std::exchange(m_current, row));
    updateRow(row);
    if (hasFocus() && row >= 0) {
        scrollToRow(row);
        announceFocus();
    }
}

void DictionaryList::requestDelete(int row)
{
    // Out-of-range rows emit nothing; this includes −1 from an empty current row.
    if (row >= 0 && row < rowCount())
        Q_EMIT deleteRequested(m_words.at(row));
}

bool DictionaryList::isRowShown(int row) const
{
    // visibleRegion limits this to the part actually on screen, for example inside a scroll area's
    // viewport.
    return row >= 0 && row < rowCount() && isVisible() && visibleRegion().intersects(rowRect(row));
}

void DictionaryList::scrollToRow(int row)
{
    if (row < 0)
        return;
    // Walks up to the nearest scroll area and stops there, whether or not it scrolls this list.
    // The row's centre is kept visible with a margin of one row height.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (!area)
            continue;
        if (area->widget() && area->widget()->isAncestorOf(this)) {
            const QPoint centre = mapTo(area->widget(), rowRect(row).center());
            area->ensureVisible(centre.x(), centre.y(), 0, DictionaryRow::height());
        }
        return;
    }
}

void DictionaryList::announceFocus()
{
    if (!QAccessible::isActive() || !hasFocus() || m_current < 0)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child index is the row, which matches WordListAccessible::child(index).
    event.setChild(m_current);
    QAccessible::updateAccessibility(&event);
}

void DictionaryList::announceChange(const QStringList& before)
{
    if (!QAccessible::isActive())
        return;
    // The list's change handler runs only when its interface is this file's list type.
    if (auto* list = dynamic_cast<WordListAccessible*>(QAccessible::queryAccessibleInterface(this)))
        list->wordsChanged(before);
}

void DictionaryList::paintEvent(QPaintEvent* event)
{
    if (m_words.isEmpty())
        return;
    QPainter p(this);
    const QRect exposed = event->rect();
    // Only rows that meet the exposed rectangle are painted.
    const int first = std::max(0, exposed.top() / rowPitch());
    const int last = std::min(rowCount() - 1, exposed.bottom() / rowPitch());
    const int wordWidth = DictionaryRow::wordRect(rowRect(0)).width();
    for (int row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        // Every row but the last gets a separator below it.
        if (row + 1 < rowCount())
            p.fillRect(QRect(0, rect.bottom() + 1, width(), 1), Theme::border());
        const qreal progress = insertProgress(row);
        // A row still waiting for its delay is not drawn; its separator is.
        if (progress <= 0)
            continue;
        const QString& word = m_words.at(row);
        p.save();
        // A row rises inside its own bounds, as its content would inside its padding.
        p.setClipRect(rect);
        p.setOpacity(progress);
        // The content starts `rise` pixels lower and moves up to its place as progress reaches 1.
        p.translate(0, qRound(RowInsertAnimation::rise * (1 - progress)));
        const bool focused = row == m_current && hasFocus();
        // A focused row also gets the hover highlight.
        DictionaryRow::paint(p, rect, word, DictionaryRow::shownText(word, wordWidth),
                             row == m_hovered || focused, focused);
        p.restore();
    }
}

void DictionaryList::updateRow(int row)
{
    if (row >= 0 && row < rowCount())
        update(rowRect(row).adjusted(0, 0, 0, RowInsertAnimation::rise));
}

void DictionaryList::updateComingRows()
{
    if (m_coming.empty())
        return;
    // The first and last waiting rows by index bound the repaint, and their union covers every row
    // in between.
    const QRect first = rowRect(m_coming.begin()->first);
    const QRect last = rowRect(m_coming.rbegin()->first);
    update(first.united(last).adjusted(0, 0, 0, RowInsertAnimation::rise));
}

void DictionaryList::setHovered(int row)
{
    if (row == m_hovered)
        return;
    updateRow(std::exchange(m_hovered, row));
    updateRow(row);
}

void DictionaryList::updateCursor(const QPoint& position)
{
    const int row = rowAt(position);
    // The pointing-hand cursor shows only over a delete button.
    if (row >= 0 && deleteButtonRect(row).contains(position))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void DictionaryList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    setHovered(rowAt(position));
    updateCursor(position);
    QWidget::mouseMoveEvent(event);
}

void DictionaryList::mousePressEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAt(position);
    // A press is remembered only for the left button on a row's delete button.
    m_pressed =
        event->button() == Qt::LeftButton && row >= 0 && deleteButtonRect(row).contains(position) ? row : -1;
    // With the focus in the list, the keyboard goes on from the row clicked.
    if (hasFocus() && row >= 0)
        setCurrentRow(row);
    QWidget::mousePressEvent(event);
}

void DictionaryList::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int pressed = std::exchange(m_pressed, -1);
    // A deletion needs the press and the release on the same row's delete button; dragging off it
    // cancels.
    if (event->button() == Qt::LeftButton && pressed >= 0 && rowAt(position) == pressed &&
        deleteButtonRect(pressed).contains(position))
        Q_EMIT deleteRequested(m_words.at(pressed));
    QWidget::mouseReleaseEvent(event);
}

void DictionaryList::leaveEvent(QEvent* event)
{
    setHovered(-1);
    unsetCursor();
    QWidget::leaveEvent(event);
}

void DictionaryList::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is ignored so keypad arrows work. Any other modifier passes the key on.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (m_words.isEmpty() || modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A page is the number of rows that fit in the visible height, at least 1.
    const int page = std::max(1, visibleRegion().boundingRect().height() / rowPitch());
    // With no current row, relative moves count from 0, so Down selects row 0.
    const int current = std::max(m_current, 0);
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrentRow(std::max(current - 1, 0));
        break;
    case Qt::Key_Down:
        setCurrentRow(m_current < 0 ? 0 : std::min(current + 1, rowCount() - 1));
        break;
    case Qt::Key_PageUp:
        setCurrentRow(std::max(current - page, 0));
        break;
    case Qt::Key_PageDown:
        setCurrentRow(std::min(current + page, rowCount() - 1));
        break;
    case Qt::Key_Home:
        setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(rowCount() - 1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Delete:
        // One deletion per press, as a button clicks once however long its key is held.
        if (!event->isAutoRepeat())
            requestDelete(m_current);
        break;
    default:
        // Unhandled keys return before the accept, so the base class leaves them for the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DictionaryList::focusInEvent(QFocusEvent* event)
{
    // The first focus on a non-empty list selects row 0.
    if (m_current < 0 && rowCount() > 0)
        m_current = 0;
    updateRow(m_current);
    scrollToRow(m_current);
    // After the list's own focus event, which Qt sends once this handler has returned.
    QMetaObject::invokeMethod(this, &DictionaryList::announceFocus, Qt::QueuedConnection);
    QWidget::focusInEvent(event);
}

void DictionaryList::focusOutEvent(QFocusEvent* event)
{
    updateRow(m_current);
    QWidget::focusOutEvent(event);
}

QVariant DictionaryList::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The current row is reported as the cursor rectangle; other queries get the widget's default
    // answer.
    if (query == Qt::ImCursorRectangle && m_current >= 0)
        return rowRect(m_current);
    return QWidget::inputMethodQuery(query);
}
