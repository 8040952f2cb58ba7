#pragma once

#include "foundation/StoredChatSession.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class ChatButton;
class ChatSessionsStore;
class ChatWindowController;
class Clock;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SessionRow;

// The left column of the chat window: the user's conversations, newest first, with the one shown
// marked; a click shows a conversation, "+" starts one, a row's "x" deletes one (no question
// asked). Every change goes through the controller. The list is a copy of the store's, taken when
// the sidebar appears, when the shown conversation changes, and right after "+" and "x".
class ChatSessionsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 220;

    ChatSessionsSidebar(ChatWindowController& controller, ChatSessionsStore& store, Clock& clock,
                        QWidget* parent = nullptr);

    // "刚刚", "N 分钟前", "今天 HH:mm", "昨天" or "M 月 d 日", in the local time zone.
    static QString relativeTime(const QDateTime& time, const QDateTime& now);

    void reload();
    const QList<StoredChatSession>& sessions() const { return m_sessions; }
    QList<SessionRow*> rows() const { return m_rowWidgets; }
    ChatButton* newButton() const { return m_new; }
    bool showsEmptyState() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ChatWindowController& m_controller;
    ChatSessionsStore& m_store;
    Clock& m_clock;
    QList<StoredChatSession> m_sessions;
    QList<SessionRow*> m_rowWidgets;
    ChatButton* m_new;
    QStackedWidget* m_content;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_rowsContainer;
    QVBoxLayout* m_rows;
};
