#pragma once

#include "chat/ChatCurrentSession.h"
#include "service/AIService.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

class ChatSession;
class ChatSessionsStore;
class ChatWindow;
class Clipboard;
class Clock;
class KovaAPI;
class ScreenGeometry;
class SoundPlayer;
class QWidget;

// Owns the chat window and the one conversation shown in it: opens the window with the most
// recent conversation (or a fresh one) and the selection as its quote, switches, creates and
// deletes conversations for the sidebar, and closes the window with a short fade, dropping a
// conversation it made that never got a message. Main thread only.
//
// The shown conversation belongs to the account it was opened under: when another account signs
// in, the window closes before anything can be sent, and a conversation ends its reply (saving
// it) before its account's binding goes.
class ChatWindowController : public QObject {
    Q_OBJECT
public:
    using CurrentSession = ChatCurrentSession;
    // The window's content size; the shell's minimum size makes it at least 800 x 460.
    static constexpr QSize contentSize{640, 480};
    static constexpr std::chrono::milliseconds fadeInDuration{180};
    static constexpr std::chrono::milliseconds fadeOutDuration{140};

    // The controller the application installed.
    static ChatWindowController& shared();
    // Conversations stream their replies from `api`; the pane translates its input through it.
    ChatWindowController(ChatSessionsStore& store, KovaAPI& api, ScreenGeometry& screens, SoundPlayer& sounds,
                         Clipboard& clipboard, Clock& clock, QObject* parent = nullptr);
    ~ChatWindowController() override;

    // The open chat window; null while the chat is closed.
    QWidget* window() const;
    // The conversation shown; null while closed.
    ChatSession* session() const { return m_session.get(); }
    // The translation the pane offers for its input.
    AIService& aiService() { return m_aiService; }
    ChatCurrentSession& currentSessionPublisher() { return m_currentSession; }

    // Opens the chat window (or brings the open one forward) with an optional quote: a quote of
    // spaces and tabs only counts as none.
    void show(const std::optional<QString>& context);
    void close();
    // Shows the stored conversation with that id; an unknown id changes nothing.
    void switchSession(const QUuid& id);
    // Starts a new conversation, or keeps the current one when this window made it and it is
    // still empty.
    void newSession(const std::optional<QString>& context);
    // Deletes a conversation; when it is the one shown, shows the most recent one instead.
    void deleteSession(const QUuid& id);

    // Another window of ours must show in front of the chat window (the login window after a
    // forced logout): the chat window stops floating above other windows until that one is
    // hidden or gone.
    void stepDownFor(QWidget* other);

    // The program is about to end: a reply still streaming ends with what has arrived and is
    // saved. Run before the store writes its file.
    void onWillTerminate();

    // Whether a quote counts: present and not only spaces and tabs (line breaks count).
    static bool isGiven(const std::optional<QString>& context);

Q_SIGNALS:
    // session() was replaced (or cleared).
    void sessionChanged();
    // "kova.chatOpened": the chat shortcut built and brought up a new chat window.
    void chatOpened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool steppedDown() const;
    void updateStaysOnTop();
    std::unique_ptr<ChatSession> makeNewSessionPersisted(const std::optional<QString>& context);
    void setSession(std::unique_ptr<ChatSession> session);
    // True for a conversation this controller made and stored empty, still empty and still
    // belonging to the bound account: the only kind it deletes when leaving it.
    bool isUnusedNewSession(const ChatSession& session) const;
    void deleteIfUnused(ChatSession& session);
    void onCurrentUserWillChange(const std::optional<QString>& newUserId);
    void onCurrentUserChanged(const std::optional<QString>& userId);
    void onSessionsLoaded();

    ChatSessionsStore& m_store;
    KovaAPI& m_api;
    AIService m_aiService;
    ScreenGeometry& m_screens;
    SoundPlayer& m_sounds;
    Clipboard& m_clipboard;
    Clock& m_clock;
    QPointer<ChatWindow> m_window;
    std::unique_ptr<ChatSession> m_session;
    ChatCurrentSession m_currentSession;
    // The window the chat window steps down for, until it is hidden or gone.
    QPointer<QWidget> m_inFront;
    // The conversation this controller made empty last.
    std::optional<QUuid> m_createdEmpty;
};
