#pragma once

#include <QAbstractButton>
#include <QUuid>

class ChatButton;
class ElidedTextView;
class PlainTextLabel;

// One conversation in the sidebar: its title on one line and when it last changed; the whole row
// selects it, and a delete button shows while the pointer is over the row. A row stays while its
// conversation stays in the list: a change of its title, time or mark is made in place.
class SessionRow : public QAbstractButton {
    Q_OBJECT
public:
    // Above and below the two lines, and between them.
    static constexpr int verticalPadding = 8;
    static constexpr int lineGap = 3;

    SessionRow(const QUuid& id, const QString& title, bool isActive, const QString& time,
               QWidget* parent = nullptr);

    static QFont titleFont();
    // The two lines as a row shows them, for measuring texts the rows are not built for.
    static ElidedTextView* makeTitleView(QWidget* parent);
    static PlainTextLabel* makeTimeLabel(const QString& time, QWidget* parent);
    // A row's height from the heights of its two lines.
    static int heightFor(int titleHeight, int timeHeight);
    // What a screen reader calls a row with that title.
    static QString accessibleNameFor(const QString& title);
    // What the delete button is called: its tooltip, and the action a screen reader offers on a
    // conversation.
    static QString deleteActionName();

    const QUuid& sessionId() const { return m_id; }
    bool isActive() const { return m_active; }
    bool isHovered() const { return m_hover; }
    ChatButton* deleteButton() const { return m_delete; }
    ElidedTextView* titleView() const { return m_title; }
    PlainTextLabel* timeLabel() const { return m_time; }

    void setTitle(const QString& title);
    void setTime(const QString& time);
    void setActive(bool active);
    // Whether the pointer is over the row, for a row that moved under it or away from it.
    void setHovered(bool hover);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QUuid m_id;
    bool m_active;
    bool m_hover = false;
    ElidedTextView* m_title;
    PlainTextLabel* m_time;
    ChatButton* m_delete;
};
