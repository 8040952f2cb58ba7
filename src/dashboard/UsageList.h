#pragma once

#include "service/KovaAPI.h"

#include <QList>
#include <QWidget>
#include <optional>

class PlainTextLabel;
class QAbstractButton;
class QVBoxLayout;
class UsageLoadMoreStrip;
class UsageRow;

// The usage rows in a rounded box: a column header, one row per entry with a divider under each,
// and a footer that either loads the next page or says that the list has ended.
class UsageList : public QWidget {
    Q_OBJECT
public:
    enum class Footer { loadMore, end };

    explicit UsageList(QWidget* parent = nullptr);

    // Shows these entries (rows already shown for the same leading entries stay; the rest are
    // added) and the footer.
    void setState(const QList<KovaAPI::UsageEntry>& entries, Footer footer, bool loadingMore,
                  const std::optional<QString>& loadMoreError);

    int rowCount() const { return int(m_rows.size()); }
    UsageRow* row(int index) const { return m_rows.value(index); }
    // The load-more strip while the footer offers it, else null.
    UsageLoadMoreStrip* loadMoreStrip() const { return m_strip; }
    bool showsEndOfList() const;

Q_SIGNALS:
    void loadMoreRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setFooter(Footer footer);

    QVBoxLayout* m_rowsLayout;
    QList<UsageRow*> m_rows;
    QList<QWidget*> m_dividers;
    QVBoxLayout* m_footerLayout;
    UsageLoadMoreStrip* m_strip = nullptr;
    PlainTextLabel* m_endText = nullptr;
};
