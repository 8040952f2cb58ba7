#pragma once

#include <QCoroTask>
#include <QObject>

class ChatWindowController;
class DictationFlow;
class HotkeyManager;
class TextInserter;

// Where the shortcuts go: the transcribe, translate, push-to-talk and AI-rewrite keys to the
// dictation flow's operations, the chat key to the chat window. Each action runs as a task of its
// own after the key's signal has returned. It also installs the shortcut monitors, and installs
// them again when the flow finds the Accessibility trust granted (monitors installed without it
// see nothing).
class ShortcutRouter : public QObject {
    Q_OBJECT
public:
    // The caller owns the collaborators and keeps them alive longer than the router. The chat
    // shortcut copies the selection through `textInserter`.
    ShortcutRouter(HotkeyManager& hotkeyManager, DictationFlow& flow,
                   ChatWindowController& chatWindowController, TextInserter& textInserter,
                   QObject* parent = nullptr);

private:
    // Starts `action` of the flow as a new task on the GUI thread, after the caller has returned.
    void startFlowTask(QCoro::Task<void> (DictationFlow::*action)(), const char* what);
    void onAiRewriteShortcutReleased();
    void onChatShortcutPressed();
    // Closes a visible chat window; otherwise opens the chat with the selection as its quote. Reads
    // and changes no dictation state: a recording or a processing goes on.
    QCoro::Task<void> toggleChat();

    HotkeyManager& m_hotkeyManager;
    DictationFlow& m_flow;
    ChatWindowController& m_chatWindowController;
    TextInserter& m_textInserter;
};
