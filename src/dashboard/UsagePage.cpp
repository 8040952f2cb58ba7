/*
 * Runs the usage page as a small state machine. loadFirst and loadMore set flags and start
 * coroutine fetches, each fetch writes entries, cursor or error back, and every change ends in
 * render, which picks one of loading, error, empty or list and emits stateChanged. m_generation
 * numbers each first load so that replies from a replaced load are thrown away, and m_life cancels
 * outstanding requests when the page is destroyed. Static helpers format timestamps and map an
 * entry kind to an icon, a colour and a label.
 */
#include "dashboard/UsagePage.h"

#include "dashboard/ActivityIndicator.h"
#include "dashboard/UsageEmptyState.h"
#include "dashboard/UsageList.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;

namespace {

// The text a failed load shows: the error's own description.
QString describe(const std::exception& error)
{
    // Errors that carry their own description use it; any other std::exception falls back to
    // what(), read as UTF-8.
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

QWidget* loadingState()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 40, 0, 0);
    row->addStretch();
    row->addWidget(new ActivityIndicator(16, box));
    row->addStretch();
    return box;
}

QWidget* errorState(const QString& message)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 0);
    auto* label = new PlainTextLabel(message, systemFont(12), Theme::statusRed(), box);
    label->setObjectName(QStringLiteral("usageError"));
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

} // namespace

UsagePage::UsagePage(KovaAPI& api, QWidget* parent) : QWidget(parent), m_api(api)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new PlainTextLabel(loc(QStringLiteral("用量明细")), systemFont(22, QFont::Bold),
                                         Theme::textPrimary(), this));
    header->addWidget(new PlainTextLabel(loc(QStringLiteral("最近 90 天的每一次 AI 调用 · 时间倒序")),
                                         systemFont(12), Theme::textSecondary(), this));
    column->addLayout(header);

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentLayout);
    column->addStretch();

    render();
    // Once per page, after whoever builds it has placed it.
    QMetaObject::invokeMethod(this, &UsagePage::loadFirst, Qt::QueuedConnection);
}

UsagePage::~UsagePage()
{
    // The page's requests end with it: the first load (and a further one) is aborted.
    m_life.cancel();
}

UsageList* UsagePage::list() const
{
    return m_shown == Shown::list ? static_cast<UsageList*>(m_content) : nullptr;
}

void UsagePage::loadFirst()
{
    // Raising the generation means any first load or further page still in flight is ignored when
    // it returns.
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    // A further page still loading continued the list this load replaces: it is dropped.
    m_loadingMore = false;
    m_loadMoreError.reset();
    render();
    detach(runFirstLoad(m_life, generation), lcDashboard, "Loading the usage");
}

void UsagePage::loadMore()
{
    // A missing or empty cursor means the list has ended; a page already loading or a first load
    // in progress also blocks a new request.
    if (!m_nextCursor || m_nextCursor->isEmpty() || m_loadingMore || m_loading)
        return;
    m_loadingMore = true;
    m_loadMoreError.reset();
    render();
    // The cursor is passed by value, and the current generation lets the coroutine notice a list
    // that a later loadFirst replaced.
    detach(runLoadMore(m_life, *m_nextCursor, m_generation), lcDashboard, "Loading more usage");
}

QCoro::Task<void> UsagePage::runFirstLoad(CancellationToken token, int generation)
{
    std::optional<KovaAPI::UsagePage> reply;
    std::optional<QString> failure;
    try {
        reply = co_await whileAlive(this, m_api.fetchUsage(std::nullopt, pageSize, token));
    } catch (const CancellationError&) {
        co_return; // the page is gone or closing
    } catch (const KovaAPI::Unauthorized&) {
        failure = loc(QStringLiteral("登录已过期，请重新登录"));
    } catch (const std::exception& error) {
        failure = loc(QStringLiteral("加载失败：")) + describe(error);
    } catch (...) {
        failure = loc(QStringLiteral("加载失败："));
    }
    // A newer loadFirst started while this one was waiting; its result must not overwrite the
    // newer state, and m_loading is left for that load to clear.
    if (m_generation != generation)
        co_return;
    // On failure the old entries and cursor stay, but render still shows the error because it
    // checks m_error before the entries.
    if (reply) {
        m_entries = reply->items;
        m_nextCursor = reply->nextCursor;
    } else {
        m_error = failure;
    }
    m_loading = false;
    render();
}

QCoro::Task<void> UsagePage::runLoadMore(CancellationToken token, QString cursor, int generation)
{
    std::optional<KovaAPI::UsagePage> reply;
    std::optional<QString> failure;
    try {
        reply = co_await whileAlive(this, m_api.fetchUsage(cursor, pageSize, token));
    } catch (const CancellationError&) {
        co_return;
    } catch (const std::exception& error) {
        failure = describe(error);
    } catch (...) {
        // An unknown exception still counts as a failure, with an empty message, so the strip
        // shows its error label.
        failure = QString();
    }
    // A list replaced meanwhile is not continued by this page.
    if (m_generation != generation)
        co_return;
    if (reply) {
        // The new page is appended, so UsageList keeps every existing row (their ids match) and
        // only adds the new ones.
        m_entries.append(reply->items);
        m_nextCursor = reply->nextCursor;
    } else {
        // The cursor stays: the next press asks for the same page again.
        m_loadMoreError = failure;
    }
    m_loadingMore = false;
    render();
}

void UsagePage::render()
{
    // Loading outranks error, which outranks empty, which outranks list; e.g. a failed first load
    // shows the error even while older entries are still held.
    Shown wanted = Shown::list;
    if (m_loading)
        wanted = Shown::loading;
    else if (m_error)
        wanted = Shown::error;
    else if (m_entries.isEmpty())
        wanted = Shown::empty;

    // The content widget is recreated only when the kind changes; a list stays the same widget
    // across pages, so setState keeps its rows.
    if (wanted != m_shown) {
        delete m_content;
        m_content = nullptr;
        switch (wanted) {
        case Shown::loading:
            m_content = loadingState();
            break;
        case Shown::error:
            m_content = errorState(*m_error);
            break;
        case Shown::empty:
            m_content = new UsageEmptyState;
            break;
        case Shown::list: {
            auto* list = new UsageList;
            connect(list, &UsageList::loadMoreRequested, this, &UsagePage::loadMore);
            m_content = list;
            break;
        }
        case Shown::none:
            break;
        }
        m_shown = wanted;
        if (m_content)
            m_contentLayout->addWidget(m_content);
    }
    if (auto* shownList = list()) {
        // A non-empty cursor offers the load-more strip; anything else ends the list.
        const bool more = m_nextCursor && !m_nextCursor->isEmpty();
        shownList->setState(m_entries, more ? UsageList::Footer::loadMore : UsageList::Footer::end,
                            m_loadingMore, m_loadMoreError);
    }
    Q_EMIT stateChanged();
}

std::optional<QDateTime> UsagePage::parseCreatedAt(const QString& text)
{
    return KovaAPI::parseChatDate(text);
}

QString UsagePage::formatTimestamp(const std::optional<QDateTime>& date)
{
    if (!date)
        return QStringLiteral("-");
    // Local time as month-day and a 24-hour clock, e.g. 03-07 14:05:09; a missing date shows a
    // dash.
    return date->toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"));
}

namespace {
struct KindStyle {
    const char* icon;
    QColor color;
    const char* label;
};

// Five kinds are known; any other string gets a neutral circle icon, the secondary text colour and
// its own raw name as the label.
std::optional<KindStyle> knownKind(const QString& kind)
{
    if (kind == QLatin1String("ASR"))
        return KindStyle{"mic.fill", Theme::brand(), "转写"};
    if (kind == QLatin1String("ENHANCE"))
        return KindStyle{"sparkles", Theme::brandDark(), "润色"};
    if (kind == QLatin1String("TRANSLATE"))
        return KindStyle{"character.bubble", Theme::statusOrange(), "翻译"};
    if (kind == QLatin1String("REWRITE"))
        return KindStyle{"wand.and.stars", QColor(175, 82, 222), "AI 改写"}; // the system purple
    if (kind == QLatin1String("CHAT"))
        return KindStyle{"bubble.left.and.bubble.right.fill", QColor(0, 122, 255), "AI 对话"}; // system blue
    return std::nullopt;
}
} // namespace

QString UsagePage::kindIcon(const QString& kind)
{
    const auto known = knownKind(kind);
    return QString::fromLatin1(known ? known->icon : "circle");
}

QColor UsagePage::kindColor(const QString& kind)
{
    const auto known = knownKind(kind);
    return known ? known->color : Theme::textSecondary();
}

QString UsagePage::kindLabel(const QString& kind)
{
    const auto known = knownKind(kind);
    // Known labels go through loc; an unknown kind is shown untranslated.
    return known ? loc(QString::fromUtf8(known->label)) : kind;
}
