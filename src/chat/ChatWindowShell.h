#pragma once

#include <QPointer>
#include <QWidget>

class ChatSessionsSidebar;
class ChatSessionsStore;
class ChatWindowController;
class ChatWindowView;
class Clipboard;
class Clock;
class FloatingGlassBackgroundView;

// The chat window's content: the glass backdrop under a dark tint with a faint border, the
// conversation sidebar on the left and the conversation pane on the right, a new pane for each
// conversation shown. It follows the controller until the window closes.
class ChatWindowShell : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumShellSize{800, 460};
    static constexpr QSize maximumShellSize{1100, 760};

    ChatWindowShell(ChatWindowController& controller, ChatSessionsStore& store, Clipboard& clipboard,
                    Clock& clock, qreal cornerRadius, QWidget* parent = nullptr);

    ChatSessionsSidebar* sidebar() const { return m_sidebar; }
    ChatWindowView* pane() const;
    // Stops following the controller (the window is fading out).
    void detach();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showCurrentSession();
    void showStorageNotice();

    ChatWindowController& m_controller;
    ChatSessionsStore& m_store;
    Clipboard& m_clipboard;
    Clock& m_clock;
    qreal m_cornerRadius;
    FloatingGlassBackgroundView* m_glass;
    QWidget* m_content;
    ChatSessionsSidebar* m_sidebar;
    QWidget* m_paneArea;
    QPointer<ChatWindowView> m_pane;
};
