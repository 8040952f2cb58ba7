#pragma once

#include "foundation/StoredChatSession.h"

#include <QAbstractButton>

class ChatButton;
class ElidedTextView;
class PlainTextLabel;

// One conversation in the sidebar: its title on one line and when it last changed; the whole row
// selects it, and a delete button shows while the pointer is over the row.
class SessionRow : public QAbstractButton {
    Q_OBJECT
public:
    SessionRow(const StoredChatSession& session, bool isActive, const QString& time,
               QWidget* parent = nullptr);

    const QUuid& sessionId() const { return m_id; }
    bool isActive() const { return m_active; }
    bool isHovered() const { return m_hover; }
    ChatButton* deleteButton() const { return m_delete; }
    ElidedTextView* titleView() const { return m_title; }
    PlainTextLabel* timeLabel() const { return m_time; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void setHover(bool hover);

    QUuid m_id;
    bool m_active;
    bool m_hover = false;
    ElidedTextView* m_title;
    PlainTextLabel* m_time;
    ChatButton* m_delete;
};
