/*
 * Shows the stored history as a scrollable column of rows, or a centred empty notice when there
 * are none. showEvent rereads the history and starts a one-second timer that rewrites every row's
 * age, and hideEvent drops that timer. rebuild throws away the whole content widget, recreates the
 * rows from m_entries, then reapplies the ages and the copied mark. copy writes to the clipboard,
 * records the entry id in m_copiedId and schedules its removal, and updateCopied maps that id onto
 * the rows.
 */
#include "dashboard/TranscriptionHistoryView.h"

#include "dashboard/DelayedCall.h"
#include "dashboard/TranscriptionHistoryRow.h"
#include "foundation/L10n.h"
#include "platform/Clipboard.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using UiStyle::systemFont;

namespace {

constexpr auto kCopiedMarkDuration = 1500ms;

QWidget* emptyState()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch();
    column->addWidget(new SymbolView(QStringLiteral("text.bubble"), 32, UiStyle::secondaryText(), box), 0,
                      Qt::AlignHCenter);
    column->addSpacing(8 - column->spacing());
    column->addWidget(new PlainTextLabel(loc(QStringLiteral("No transcriptions yet")), systemFont(13),
                                         UiStyle::secondaryText(), box, Qt::AlignCenter));
    column->addStretch();
    box->setObjectName(QStringLiteral("emptyState"));
    return box;
}

QWidget* separator(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(new Hairline(Qt::Horizontal, UiStyle::secondaryText(0.25), holder));
    return holder;
}

} // namespace

TranscriptionHistoryView::TranscriptionHistoryView(TranscriptionHistory& history, Clipboard& clipboard,
                                                   Clock& clock, QWidget* parent)
    : QWidget(parent), m_history(history), m_clipboard(clipboard), m_clock(clock)
{
    setMinimumSize(480, 400);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // m_entries is still empty here, so the empty notice is built first; reload replaces it once
    // the view is shown.
    rebuild();
}

TranscriptionHistoryView::~TranscriptionHistoryView() = default;

bool TranscriptionHistoryView::showsEmptyState() const
{
    return m_entries.isEmpty();
}

void TranscriptionHistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list is read when the window comes on screen, not when it is restored from a minimise.
    if (!event->spontaneous())
        reload();
    updateAges();
    // A timer that already exists is kept, so repeated show events do not stack a second one.
    if (!m_ageTimer)
        m_ageTimer = m_clock.repeating(1s, this, [this] { updateAges(); });
}

void TranscriptionHistoryView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Releases the repeating timer; the next showEvent creates a new one.
    m_ageTimer.reset();
}

void TranscriptionHistoryView::reload()
{
    const auto entries = m_history.entries();
    // Unchanged entries skip the rebuild, so the existing rows, their scroll position and any
    // copied mark stay.
    if (entries == m_entries && m_content)
        return;
    m_entries = entries;
    rebuild();
}

void TranscriptionHistoryView::rebuild()
{
    // Deleting the old content also deletes the rows inside it, so m_rows must be cleared before
    // anything reads it again.
    delete m_content;
    m_rows.clear();
    if (m_entries.isEmpty()) {
        m_content = emptyState();
        m_layout->addWidget(m_content);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("historyList"));
    list->setAutoFillBackground(true);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Window, Qt::white);
    list->setPalette(pal);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            column->addWidget(separator(list));
        auto* row = new TranscriptionHistoryRow(m_entries[i], list);
        // The lambda captures its own copy of the entry, so a click copies the text of the entry
        // this row was built for.
        const auto entry = m_entries[i];
        connect(row, &TranscriptionHistoryRow::copyRequested, this, [this, entry] { copy(entry); });
        column->addWidget(row);
        m_rows.append(row);
    }
    column->addStretch();
    scroll->setWidget(list);
    m_content = scroll;
    m_layout->addWidget(m_content);
    // New rows start with an empty age and the plain copy symbol; these calls bring them up to
    // date, so a copied mark survives a rebuild.
    updateAges();
    updateCopied();
}

void TranscriptionHistoryView::copy(const TranscriptionHistory::Entry& entry)
{
    m_clipboard.clear();
    m_clipboard.setText(entry.text);
    m_copiedId = entry.id;
    updateCopied();
    // Only the latest copy's mark is cleared; an earlier copy's reset finds another id and leaves it.
    const QUuid id = entry.id;
    runAfter(m_clock, kCopiedMarkDuration, this, [this, id] {
        if (m_copiedId == id) {
            m_copiedId.reset();
            updateCopied();
        }
    });
}

void TranscriptionHistoryView::updateAges()
{
    // One now and one language serve every row in a pass.
    const QDateTime now = m_clock.now();
    const QString lang = L10n::lang();
    for (auto* row : std::as_const(m_rows))
        row->setAgeText(relativeAge(row->entry().date.secsTo(now), lang));
}

void TranscriptionHistoryView::updateCopied()
{
    for (auto* row : std::as_const(m_rows))
        row->setCopied(m_copiedId && row->entry().id == *m_copiedId);
}

// E.g. 3725 s gives days 0, hours 1, minutes 2, secs 5, so first is 1 hr and second is 2 min: "1
// hr, 2 min" in English; the 5 s are dropped.
QString TranscriptionHistoryView::relativeAge(qint64 seconds, const QString& lang)
{
    // A result from the future (the clock was set back) counts as just now.
    seconds = qMax<qint64>(0, seconds);
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 secs = seconds % 60;
    // The two largest units, as the desktop's own elapsed-time texts.
    struct Unit {
        qint64 value;
        const char* en;
        const char* enPlural;
        const char* zh;
        const char* ja;
    };
    // Under a minute only the seconds are shown, with no second unit.
    Unit first{secs, "sec", "sec", "秒", "秒"};
    std::optional<Unit> second;
    if (days > 0) {
        first = {days, "day", "days", "天", "日"};
        second = Unit{hours, "hr", "hr", "小时", "時間"};
    } else if (hours > 0) {
        first = {hours, "hr", "hr", "小时", "時間"};
        second = Unit{minutes, "min", "min", "分钟", "分"};
    } else if (minutes > 0) {
        first = {minutes, "min", "min", "分钟", "分"};
        second = Unit{secs, "sec", "sec", "秒", "秒"};
    }
    auto part = [&lang](const Unit& u) {
        if (lang == QLatin1String("zh"))
            return QString::number(u.value) + QString::fromUtf8(u.zh);
        if (lang == QLatin1String("ja"))
            return QString::number(u.value) + QString::fromUtf8(u.ja);
        // Any language other than zh or ja gets the English words; only days have a separate
        // plural, e.g. "1 day" but "2 days".
        return QString::number(u.value) + QLatin1Char(' ') + QLatin1String(u.value == 1 ? u.en : u.enPlural);
    };
    QString text = part(first);
    // A zero second unit is dropped, e.g. exactly 7200 s reads "2 hr". Only "en" puts a comma
    // between the parts; zh and ja join them directly, as in "1小时2分钟".
    if (second && second->value > 0)
        text += (lang == QLatin1String("en") ? QStringLiteral(", ") : QString()) + part(*second);
    return text;
}
