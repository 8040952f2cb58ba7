#pragma once

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class ElidedTextView;
class PlainTextLabel;
class QScrollArea;
class SessionRow;

// The sidebar's conversations, one SessionRow each, newest first, 2 px apart inside 6 px of
// padding, as the content of a scroll area. Rows are built as they come into sight (with a margin
// around it) and dropped as they leave it: the list is as tall as all its rows, so a history of
// thousands opens as fast as one of ten. A row's height follows its texts (a line with Chinese is
// taller than one of Latin letters alone); a row not built yet counts with the height of a title
// measured before that, as its own, needs (or does not need) a font beside the title's, and takes
// its own once built, the rows in sight staying where they are.
//
// A new list keeps the rows of the conversations that stay in it, updating their title, time and
// mark in place; only rows new in sight are built. Screen readers see every conversation as its
// row shows it (a button named by its title, saying when it changed, with a press that shows it
// and an action that deletes it): a row not built is stood in for by an object made when asked
// about, so a long list costs only what is asked.
class SessionList : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QUuid id;
        QString title;
        QDateTime updatedAt;
    };
    static constexpr int padding = 6;
    static constexpr int spacing = 2;
    // How far beyond what the scroll area shows rows are built, above and below.
    static constexpr int buildMargin = 120;

    // Becomes the area's widget.
    explicit SessionList(QScrollArea* area);
    ~SessionList() override;

    // The conversations in order; `active` the one the window shows; `now` the time their
    // times are told from.
    void setEntries(QList<Entry> entries, const std::optional<QUuid>& active, const QDateTime& now);
    const QList<Entry>& entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // The place of a conversation (its first, when it is listed twice); -1 when it is not listed.
    int indexOf(const QUuid& id) const { return m_index.value(id, -1); }
    // What a place's row is known by: its conversation's id, made unique for a second listing.
    const QUuid& keyAt(int index) const { return m_keys.at(size_t(index)); }
    // What a row says about when its conversation changed.
    QString timeText(int index) const;
    // "刚刚", "N 分钟前", "今天 HH:mm", "昨天" or "M 月 d 日", in the local time zone.
    static QString relativeTime(const QDateTime& time, const QDateTime& now);

    // The built rows, in list order.
    QList<SessionRow*> rows() const;
    SessionRow* rowFor(const QUuid& key) const { return m_rows.value(key); }
    int indexOfRow(const SessionRow* row) const;
    // Where a conversation's row lies (or would lie), in the list's coordinates.
    QRect rowRect(int index) const;
    int rowAt(int y) const; // -1 outside every row
    // Whether a row is at least partly in sight.
    bool isRowShown(int index) const;
    // Scrolls the least that brings the conversation's row wholly into sight (once the area has
    // a size, if it has none yet).
    void reveal(const QUuid& id);

    // Asks for a conversation to be shown or deleted, as a click on its row or its delete button
    // does, once the caller has returned.
    void requestSelect(const QUuid& id);
    void requestDelete(const QUuid& id);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectRequested(const QUuid& id);
    void deleteRequested(const QUuid& id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rows' heights (measured for built rows and titles met before, else estimated) and tops.
    void measure();
    int estimatedHeight(const Entry& entry);
    bool needsFallbackFont(const QString& title) const;
    void computeTops();
    int contentHeight() const;
    // Makes the area take the list's height now.
    void fitArea();
    void applyReveal();
    // What the scroll area shows, in the list's coordinates.
    QRect sight() const;
    // The first row whose bottom lies below y; count() when there is none.
    int rowAtOrAfter(int y) const;
    // Builds the rows that came into sight, drops those that left it, and places them.
    void layOutRows();
    SessionRow* buildRow(int index);
    void dropRow(const QUuid& id);
    // Takes a built row's own height; true when it differed from what it was counted with.
    bool takeMeasuredHeight(int index, SessionRow* row);
    void syncHover(const QList<SessionRow*>& moved);
    void announceChange(const QHash<QUuid, QString>& titlesBefore);

    QScrollArea* m_area;
    QList<Entry> m_entries;
    std::vector<QUuid> m_keys;
    QHash<QUuid, int> m_index;
    std::optional<QUuid> m_active;
    QDateTime m_now;
    std::vector<int> m_heights;
    std::vector<int> m_tops;
    QHash<QUuid, SessionRow*> m_rows;
    // Exact heights of titles measured so far, and the estimates for titles not measured.
    QHash<QString, int> m_titleHeights;
    std::optional<int> m_plainTitleHeight;
    std::optional<int> m_fallbackTitleHeight;
    std::optional<int> m_timeHeight;
    QFontMetricsF m_titleMetrics;
    // Whether the title font has a character, for the characters met so far.
    mutable QHash<char32_t, bool> m_inTitleFont;
    // Measure texts for rows that are not built.
    std::unique_ptr<ElidedTextView> m_titleProbe;
    std::unique_ptr<PlainTextLabel> m_timeProbe;
    std::optional<QUuid> m_pendingReveal;
    bool m_layingOut = false;
};
