#pragma once

#include "chat/SessionList.h"

#include <QList>
#include <QWidget>

class ChatButton;
class ChatSessionsStore;
class ChatWindowController;
class Clock;
class QScrollArea;
class QStackedWidget;
class SessionRow;

// The left column of the chat window: the user's conversations, newest first, with the one shown
// marked; a click shows a conversation, "+" starts one, a row's "x" deletes one (no question
// asked). Every change goes through the controller. The list is a copy of the store's, taken when
// the sidebar appears, when the shown conversation changes, and right after "+" and "x"; when the
// shown conversation changes, its row is scrolled into sight. Rows are built only as they come
// into sight (SessionList), so a long history costs little more to open than a short one.
class ChatSessionsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 220;

    ChatSessionsSidebar(ChatWindowController& controller, ChatSessionsStore& store, Clock& clock,
                        QWidget* parent = nullptr);

    void reload();
    // The conversations listed: id, title and time of each, newest first.
    const QList<SessionList::Entry>& sessions() const { return m_list->entries(); }
    // The rows built, in list order: those in sight and a few around them.
    QList<SessionRow*> rows() const { return m_list->rows(); }
    SessionList* list() const { return m_list; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ChatButton* newButton() const { return m_new; }
    bool showsEmptyState() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void onCurrentSessionChanged();

    ChatWindowController& m_controller;
    ChatSessionsStore& m_store;
    Clock& m_clock;
    ChatButton* m_new;
    QStackedWidget* m_content;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    SessionList* m_list;
};
