#pragma once

#include <QAbstractButton>
#include <optional>

class ActivityIndicator;
class PlainTextLabel;

// The end of a usage list that continues: the whole strip is the load-more button ("加载更多",
// or a spinner and "加载中…" while the next page loads, when it takes no presses), with the
// message of a failed load under it.
class UsageLoadMoreStrip : public QWidget {
    Q_OBJECT
public:
    explicit UsageLoadMoreStrip(QWidget* parent = nullptr);

    void setState(bool loadingMore, const std::optional<QString>& error);

    QAbstractButton* button() const { return m_button; }
    QString buttonText() const;
    // The message under the button, empty when none is shown.
    QString errorText() const;

Q_SIGNALS:
    void loadMoreRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractButton* m_button;
    ActivityIndicator* m_spinner;
    PlainTextLabel* m_title;
    PlainTextLabel* m_error;
};
