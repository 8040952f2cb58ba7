#pragma once

#include "platform/CancellationToken.h"
#include "service/KovaAPI.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;
class UsageList;

// The usage history page: the account's AI calls of the last 90 days, newest first, fetched from
// the service 50 at a time. The first page is fetched once, when the page is built (the window
// builds a new page each time it is selected), and cancelled when the page is destroyed; further
// pages come from the load-more strip at the end of the list, one at a time, each continuing
// from the cursor of the reply before it.
class UsagePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;

    // The usage comes from the service through `api`.
    explicit UsagePage(KovaAPI& api, QWidget* parent = nullptr);
    ~UsagePage() override;

    // Fetches the first page and replaces the list with it. Rows of a further page still in
    // flight are then dropped (they continued the list this one replaced).
    void loadFirst();
    // Fetches the page after the last one; does nothing without a cursor or while one is loading.
    void loadMore();

    // The page's state.
    const QList<KovaAPI::UsageEntry>& entries() const { return m_entries; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& loadMoreError() const { return m_loadMoreError; }
    // The list widget while the list is shown, else null.
    UsageList* list() const;

    // An internet date-time with or without fractional seconds, "Z" or an offset.
    static std::optional<QDateTime> parseCreatedAt(const QString& text);
    // "MM-dd HH:mm:ss" in local time; "-" without a date.
    static QString formatTimestamp(const std::optional<QDateTime>& date);
    // The symbol, colour and label of a kind code (exact, case-sensitive; an unknown code shows a
    // circle and the code itself).
    static QString kindIcon(const QString& kind);
    static QColor kindColor(const QString& kind);
    static QString kindLabel(const QString& kind);

Q_SIGNALS:
    // The state changed (the page has redrawn).
    void stateChanged();

private:
    QCoro::Task<void> runFirstLoad(CancellationToken token, int generation);
    QCoro::Task<void> runLoadMore(CancellationToken token, QString cursor, int generation);
    void render();

    enum class Shown { none, loading, error, empty, list };

    KovaAPI& m_api;
    QList<KovaAPI::UsageEntry> m_entries;
    std::optional<QString> m_nextCursor;
    bool m_loading = true;
    bool m_loadingMore = false;
    std::optional<QString> m_error;
    std::optional<QString> m_loadMoreError;

    // Counts the first loads started; a reply only applies while its own is the latest.
    int m_generation = 0;
    // Cancelled when the page goes: the requests it started end with it.
    CancellationToken m_life;

    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_content = nullptr;
    Shown m_shown = Shown::none;
};
