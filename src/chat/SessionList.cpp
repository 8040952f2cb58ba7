#include "chat/SessionList.h"

#include "chat/ElidedTextView.h"
#include "chat/SessionRow.h"
#include "foundation/L10n.h"
#include "ui/AccessibleChildren.h"
#include "ui/PlainTextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

// A conversation whose row is not built, as a screen reader sees it: what its row would say and
// do. It follows its conversation (not a position) as the list changes.
class SessionStandInAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SessionStandInAccessible(SessionList* list, const QUuid& key) : m_list(list), m_key(key) {}

    const QUuid& key() const { return m_key; }
    // Looked up on every call, so text, rect and actions follow the conversation as it moves. The
    // value is -1 once it is gone.
    int index() const { return m_list ? m_list->indexOf(m_key) : -1; }

    // Valid while its list is there: a conversation gone from the list is still told about as it
    // goes.
    bool isValid() const override { return m_list; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        // A conversation gone from the list gives empty text.
        const int at = index();
        if (at < 0)
            return {};
        if (t == QAccessible::Name)
            return SessionRow::accessibleNameFor(m_list->entries().at(at).title);
        if (t == QAccessible::Description)
            return m_list->timeText(at);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const int at = index();
        // The place its row would take, from the list's computed tops and heights.
        return at >= 0 ? globalRect(m_list, m_list->rowRect(at)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Also set when the list is gone or the index is -1, since `isRowShown` rejects an
        // out-of-range index.
        state.invisible = state.offscreen = !m_list || !m_list->isRowShown(index());
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered, and the pointer is cast to that base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), SessionRow::deleteActionName()}; }
    QString localizedActionName(const QString& action) const override
    {
        // The delete action's name is returned unchanged. The press action's name comes from Qt's
        // default.
        return action == SessionRow::deleteActionName()
                   ? action
                   : QAccessibleActionInterface::localizedActionName(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override
    {
        const int at = index();
        if (at < 0)
            return;
        // The id is read from the current entry at action time. Both requests are queued and check
        // the id again when they run.
        const QUuid id = m_list->entries().at(at).id;
        if (action == pressAction())
            m_list->requestSelect(id);
        else if (action == SessionRow::deleteActionName())
            m_list->requestDelete(id);
    }

private:
    QPointer<SessionList> m_list;
    QUuid m_key;
};

// The list as a screen reader sees it: every conversation, by its row while the row is built and
// by a stand-in otherwise. Stand-ins are made when asked for and kept while their conversation
// stays (a screen reader knows an object by its identity).
class SessionListAccessible final : public QAccessibleWidget {
public:
    explicit SessionListAccessible(SessionList* list) : QAccessibleWidget(list) {}

    SessionList* list() const { return static_cast<SessionList*>(widget()); }

    // Counts every entry, built or not, so the reader sees the whole list.
    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= list()->count())
            return nullptr;
        const QUuid key = list()->keyAt(index);
        if (SessionRow* row = list()->rowFor(key))
            return QAccessible::queryAccessibleInterface(row);
        return m_standIns.get(key, [&] { return new SessionStandInAccessible(list(), key); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (auto* row = qobject_cast<SessionRow*>(child->object()))
            return row->parentWidget() == list() ? list()->indexOfRow(row) : -1;
        const auto* standIn = dynamic_cast<const SessionStandInAccessible*>(child);
        return standIn && standIn->parent() == this ? standIn->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = list()->mapFromGlobal(QPoint(x, y));
        // `rowAt` finds the row by height alone. The rect check then rejects points in the side
        // padding.
        const int index = list()->rowAt(at.y());
        return index >= 0 && list()->rowRect(index).contains(at) ? child(index) : nullptr;
    }

    // After the list changed: stand-ins of conversations that are gone are told so and dropped,
    // those whose title changed say that their name did.
    void entriesChanged(const QHash<QUuid, QString>& titlesBefore)
    {
        // The first predicate marks keys gone from the list. The second, asked only of keys still
        // listed, compares titles.
        m_standIns.listChanged([&](const QUuid& key) { return list()->indexOf(key) < 0; },
                               [&](const QUuid& key) {
                                   return titlesBefore.value(key) !=
                                          list()->entries().at(list()->indexOf(key)).title;
                               });
    }

private:
    mutable AccessibleChildren<QUuid> m_standIns;
};

QAccessibleInterface* sessionListAccessible(const QString& className, QObject* object)
{
    // Answers only for widgets of the SessionList class name. Every other object falls through to
    // Qt's other factories.
    if (className == QLatin1String("SessionList") && object && object->isWidgetType())
        return new SessionListAccessible(static_cast<SessionList*>(object));
    return nullptr;
}

} // namespace

SessionList::SessionList(QScrollArea* area) : m_area(area), m_titleMetrics(SessionRow::titleFont())
{
    // The factory is installed once per process, by the first list made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(sessionListAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    area->setWidget(this);
    // The sidebar's own background shows through.
    setAutoFillBackground(false);
    // What the area shows changes with its size as well as with the scrolling.
    area->viewport()->installEventFilter(this);
}

SessionList::~SessionList() = default;

void SessionList::setEntries(QList<Entry> entries, const std::optional<QUuid>& active, const QDateTime& now)
{
    QHash<QUuid, QString> titlesBefore;
    if (QAccessible::isActive()) {
        titlesBefore.reserve(m_entries.size());
        for (int i = 0; i < count(); ++i)
            titlesBefore.insert(m_keys.at(i), m_entries.at(i).title);
    }
    m_entries = std::move(entries);
    m_active = active;
    m_now = now;
    // A conversation listed twice has a row for each place: the later places get keys of their
    // own, made from the id and the place's number among them.
    m_keys.clear();
    m_keys.reserve(m_entries.size());
    m_index.clear();
    m_index.reserve(m_entries.size());
    for (int i = 0; i < count(); ++i) {
        QUuid key = m_entries.at(i).id;
        // Each further place gets a version-5 UUID derived from the id and a repeat number. For
        // example, an id listed three times keeps the id, then gets the UUID for "1", then the
        // UUID for "2" after "1" is found taken.
        for (int repeat = 1; m_index.contains(key); ++repeat)
            key = QUuid::createUuidV5(m_entries.at(i).id, QString::number(repeat));
        m_keys.push_back(key);
        m_index.insert(key, i);
    }

    // Rows of conversations that stay are brought up to date in place; the others go.
    const QList<QUuid> built = m_rows.keys();
    // Iterates over a copy of the keys because `dropRow` removes entries from `m_rows`.
    for (const QUuid& key : built) {
        const int index = indexOf(key);
        if (index < 0) {
            dropRow(key);
            continue;
        }
        SessionRow* row = m_rows.value(key);
        const Entry& entry = m_entries.at(index);
        row->setTitle(entry.title);
        row->setTime(timeText(index));
        // Active by id, so every place of a repeated conversation shows as active.
        row->setActive(m_active && *m_active == entry.id);
    }
    // Old geometries are recorded so that rows moved by the relayout can be found.
    QHash<SessionRow*, QRect> placed;
    for (SessionRow* row : std::as_const(m_rows))
        placed.insert(row, row->geometry());

    // Heights first, then the area's range, then placement. `layOutRows` relies on tops matching
    // the new entries.
    measure();
    fitArea();
    layOutRows();

    // A row that moved under the pointer (or away from it) is hovered as one built there would be.
    QList<SessionRow*> moved;
    for (SessionRow* row : std::as_const(m_rows))
        if (placed.value(row) != row->geometry())
            moved.append(row);
    syncHover(moved);
    announceChange(titlesBefore);
}

QString SessionList::timeText(int index) const
{
    return relativeTime(m_entries.at(index).updatedAt, m_now);
}

QString SessionList::relativeTime(const QDateTime& time, const QDateTime& now)
{
    // A negative elapsed time, for a time after now, takes the first text.
    const qint64 elapsed = time.secsTo(now);
    if (elapsed < 60)
        return loc(QStringLiteral("刚刚"));
    if (elapsed < 3600)
        return loc(QStringLiteral("%1 分钟前")).arg(elapsed / 60);
    const QDateTime local = time.toLocalTime();
    const QDate today = now.toLocalTime().date();
    // Day comparisons use local dates. The time of day is shown only for today, and anything
    // before yesterday shows month and day.
    if (local.date() == today)
        return loc(QStringLiteral("今天 %1")).arg(local.toString(QStringLiteral("HH:mm")));
    if (local.date() == today.addDays(-1))
        return loc(QStringLiteral("昨天"));
    return loc(QStringLiteral("%1 月 %2 日")).arg(local.date().month()).arg(local.date().day());
}

QList<SessionRow*> SessionList::rows() const
{
    QList<SessionRow*> out = m_rows.values();
    // Sorted into list order; `m_rows` is keyed by key, not by position.
    std::sort(out.begin(), out.end(),
              [this](SessionRow* a, SessionRow* b) { return indexOfRow(a) < indexOfRow(b); });
    return out;
}

int SessionList::indexOfRow(const SessionRow* row) const
{
    // A row not built by this list gives -1.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.value() == row)
            return indexOf(it.key());
    return -1;
}

QRect SessionList::rowRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    // The row spans the list's width minus padding on each side; the width never drops below 0.
    return {padding, m_tops.at(index), std::max(0, width() - 2 * padding), m_heights.at(index)};
}

int SessionList::rowAt(int y) const
{
    // The last row whose top is at or above y. A y in the spacing below that row, or past the end,
    // gives -1.
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    const int index = int(after - m_tops.cbegin()) - 1;
    if (index < 0 || index >= count() || y >= m_tops.at(index) + m_heights.at(index))
        return -1;
    return index;
}

bool SessionList::isRowShown(int index) const
{
    return index >= 0 && index < count() && isVisible() && sight().intersects(rowRect(index));
}

void SessionList::reveal(const QUuid& id)
{
    m_pendingReveal = id;
    applyReveal();
}

void SessionList::applyReveal()
{
    // The reveal waits, kept pending, until the list is shown and the viewport has height.
    // `layOutRows` retries it.
    if (!m_pendingReveal || !isVisible() || m_area->viewport()->height() <= 0)
        return;
    // `exchange` clears the pending reveal, so it is attempted once even if the conversation is
    // gone.
    const int index = indexOf(*std::exchange(m_pendingReveal, std::nullopt));
    if (index < 0)
        return;
    const QRect rect = rowRect(index);
    // Aiming at the row's centre with half its height plus padding as the vertical margin brings
    // the whole row and its padding into view.
    m_area->ensureVisible(rect.center().x(), rect.center().y(), 0, rect.height() / 2 + padding);
}

void SessionList::requestSelect(const QUuid& id)
{
    // As a button's press does, once the call has returned: the selection changes the list.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // The conversation is checked again when the queued call runs, since the list may have
            // changed in between.
            if (indexOf(id) >= 0)
                Q_EMIT selectRequested(id);
        },
        Qt::QueuedConnection);
}

void SessionList::requestDelete(const QUuid& id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // The same check as for a selection: a conversation deleted meanwhile emits nothing.
            if (indexOf(id) >= 0)
                Q_EMIT deleteRequested(id);
        },
        Qt::QueuedConnection);
}

QSize SessionList::sizeHint() const
{
    // Height is the full content, so the scroll area scrolls over rows that are not built.
    return {200 + 2 * padding, contentHeight()};
}

QSize SessionList::minimumSizeHint() const
{
    return {60 + 2 * padding, contentHeight()};
}

// --- heights ---

void SessionList::measure()
{
    // The time label's height is measured once, from the first entry's text, and reused for every
    // row. It is set before any estimate needs it, because estimates run only when entries exist.
    if (!m_timeHeight && !m_entries.isEmpty()) {
        if (!m_timeProbe)
            m_timeProbe.reset(SessionRow::makeTimeLabel(QString(), nullptr));
        m_timeProbe->setText(timeText(0));
        m_timeHeight = m_timeProbe->sizeHint().height();
    }
    m_heights.resize(m_entries.size());
    for (int i = 0; i < count(); ++i) {
        const Entry& entry = m_entries.at(i);
        // A built row gives its real height; any other row gets an estimate.
        if (SessionRow* row = m_rows.value(m_keys.at(i)))
            m_heights[i] = row->sizeHint().height();
        else
            m_heights[i] = estimatedHeight(entry);
    }
    computeTops();
}

int SessionList::estimatedHeight(const Entry& entry)
{
    // Cached by exact title. A miss reuses the first measurement of the same kind, without caching
    // it under this title, and the probe measures only the first title of each kind.
    auto known = m_titleHeights.constFind(entry.title);
    if (known == m_titleHeights.cend()) {
        // The first title of each kind is measured; the others of its kind count with its height
        // until their rows are built.
        std::optional<int>& kind =
            needsFallbackFont(entry.title) ? m_fallbackTitleHeight : m_plainTitleHeight;
        if (kind)
            return SessionRow::heightFor(*kind, *m_timeHeight);
        if (!m_titleProbe)
            m_titleProbe.reset(SessionRow::makeTitleView(nullptr));
        m_titleProbe->setText(entry.title);
        kind = m_titleProbe->sizeHint().height();
        known = m_titleHeights.insert(entry.title, *kind);
    }
    return SessionRow::heightFor(*known, *m_timeHeight);
}

bool SessionList::needsFallbackFont(const QString& title) const
{
    // Only the laid-out prefix is checked, as only it is drawn.
    const QStringView shown = QStringView(title).left(ElidedTextView::layoutLimit);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        char32_t c = shown.at(i).unicode();
        // A surrogate pair is read as one code point. An unpaired surrogate is looked up as it
        // stands.
        if (QChar::isHighSurrogate(c) && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), shown.at(++i).unicode());
        // Line breaks and other controls are not drawn.
        if (c < 0x20 || c == 0x2028 || c == 0x2029)
            continue;
        // Asking the font costs more than the rest of the list's layout: each character once.
        auto known = m_inTitleFont.constFind(c);
        if (known == m_inTitleFont.cend())
            known = m_inTitleFont.insert(c, m_titleMetrics.inFontUcs4(c));
        // Any drawn character missing from the title font puts the title in the fallback kind.
        if (!*known)
            return true;
    }
    return false;
}

void SessionList::computeTops()
{
    m_tops.resize(m_heights.size());
    // For example, padding 4, spacing 2 and heights 40 and 50 give tops 4 and 46, and
    // `contentHeight` 46 + 50 + 4 = 100.
    int top = padding;
    for (size_t i = 0; i < m_heights.size(); ++i) {
        m_tops[i] = top;
        top += m_heights[i] + spacing;
    }
}

int SessionList::contentHeight() const
{
    // Empty lists keep just the padding above and below.
    if (m_heights.empty())
        return 2 * padding;
    return m_tops.back() + m_heights.back() + padding;
}

bool SessionList::takeMeasuredHeight(int index, SessionRow* row)
{
    const int height = row->sizeHint().height();
    const int timeHeight = row->timeLabel()->sizeHint().height();
    // The title's own height, the row's height minus the rest of the row, is cached so later
    // estimates of that title are exact. The result says whether the row's height differs from the
    // counted one.
    m_titleHeights.insert(m_entries.at(index).title, height - SessionRow::heightFor(0, timeHeight));
    if (height == m_heights.at(index))
        return false;
    m_heights[index] = height;
    return true;
}

// --- rows ---

void SessionList::fitArea()
{
    updateGeometry();
    // The area takes the new height now rather than at its next layout pass, so that scrolling to
    // a row right after a change finds it in range.
    QEvent request(QEvent::LayoutRequest);
    // Sent synchronously, so the scroll range grows before any scroll-bar value is set.
    QCoreApplication::sendEvent(m_area, &request);
}

QRect SessionList::sight() const
{
    // The viewport's rectangle in this widget's coordinates: the widget moves up by the scrolled
    // amount, so its position is negated.
    return {-pos(), m_area->viewport()->size()};
}

void SessionList::layOutRows()
{
    // Setting the scroll bar or row geometry sends move and resize events back here, and the guard
    // stops that recursion.
    if (m_layingOut)
        return;
    const QScopedValueRollback<bool> guard(m_layingOut, true);
    applyReveal();
    int first = 0;
    int last = -1;
    // Built rows that turn out taller or shorter than counted move the rows after them: a few
    // rounds, keeping the row at the top of the sight where it is.
    for (int round = 0; round < 4; ++round) {
        const QRect view = sight();
        const QRect band = view.adjusted(0, -buildMargin, 0, buildMargin);
        const int top = rowAtOrAfter(view.top());
        const int anchor = top < count() ? top : -1;
        // How far into the top row the view starts, so the same pixel stays at the top after
        // heights change.
        const int anchorOffset = anchor >= 0 ? view.top() - m_tops.at(anchor) : 0;
        first = rowAtOrAfter(band.top());
        last = first;
        // The last row whose top lies in the band, found by stepping past it and back.
        while (last < count() && m_tops.at(last) <= band.bottom())
            ++last;
        --last;
        const QList<QUuid> built = m_rows.keys();
        // Rows outside the band go. A copy of the keys is iterated because `dropRow` edits the
        // map.
        for (const QUuid& key : built) {
            const int index = indexOf(key);
            if (index < first || index > last)
                dropRow(key);
        }
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            SessionRow* row = m_rows.value(m_keys.at(i));
            if (!row)
                row = buildRow(i);
            // The measurement runs first, so every row in the band is measured even after one has
            // changed.
            changed = takeMeasuredHeight(i, row) || changed;
        }
        // At most four rounds; after the last, rows are placed with whatever heights were reached.
        if (!changed)
            break;
        computeTops();
        fitArea();
        if (anchor >= 0 && m_tops.at(anchor) + anchorOffset != view.top())
            m_area->verticalScrollBar()->setValue(m_tops.at(anchor) + anchorOffset);
    }
    // Placed after the rounds. Rows are shown only while the list is visible, and `showEvent` lays
    // out again to show them.
    for (int i = first; i <= last; ++i) {
        SessionRow* row = m_rows.value(m_keys.at(i));
        row->setGeometry(rowRect(i));
        if (!row->isVisible() && isVisible())
            row->show();
    }
}

int SessionList::rowAtOrAfter(int y) const
{
    // The first row whose bottom reaches y.
    int low = 0;
    int high = count();
    while (low < high) {
        const int mid = (low + high) / 2;
        // For example, tops 4 and 46 with heights 40 and 50 and y = 44 give index 1, since row 0
        // ends at 44.
        if (m_tops.at(mid) + m_heights.at(mid) <= y)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

SessionRow* SessionList::buildRow(int index)
{
    const Entry& entry = m_entries.at(index);
    // Parented to the list, which owns it until `dropRow`.
    auto* row =
        new SessionRow(entry.id, entry.title, m_active && *m_active == entry.id, timeText(index), this);
    const QUuid id = entry.id;
    // Captures the id rather than the index, so a click stays right after the list reorders.
    connect(row, &SessionRow::clicked, this, [this, id] { Q_EMIT selectRequested(id); });
    connect(row, &SessionRow::deleteRequested, this, [this, id] { Q_EMIT deleteRequested(id); });
    // Stored under the place's key, so a repeated conversation has one row for each place.
    m_rows.insert(m_keys.at(index), row);
    row->setGeometry(rowRect(index));
    return row;
}

void SessionList::dropRow(const QUuid& key)
{
    SessionRow* row = m_rows.take(key);
    if (!row)
        return;
    // It may be inside its own click: it goes once that has returned.
    row->hide();
    row->deleteLater();
}

void SessionList::syncHover(const QList<SessionRow*>& moved)
{
    // Only when the pointer is over the viewport and some row moved; other rows keep their hover
    // state.
    if (moved.isEmpty() || !isVisible() || !m_area->viewport()->underMouse())
        return;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    // A pointer over the clipped part of the list outside the viewport hovers no row.
    const bool inSight = sight().contains(pointer);
    for (SessionRow* row : moved)
        row->setHovered(inSight && row->geometry().contains(pointer));
}

void SessionList::announceChange(const QHash<QUuid, QString>& titlesBefore)
{
    if (!QAccessible::isActive())
        return;
    // The interface is checked by cast, since the list's interface might come from another
    // factory.
    if (auto* list = dynamic_cast<SessionListAccessible*>(QAccessible::queryAccessibleInterface(this)))
        list->entriesChanged(titlesBefore);
}

// --- events ---

void SessionList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutRows();
}

void SessionList::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Scrolling moves this widget, so each move rebuilds the band.
    layOutRows();
}

void SessionList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layOutRows();
}

bool SessionList::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport's resize changes the sight without resizing this widget, so it is watched too.
    if (watched == m_area->viewport() && event->type() == QEvent::Resize)
        layOutRows();
    return QWidget::eventFilter(watched, event);
}
