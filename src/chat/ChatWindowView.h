#pragma once

#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class AIService;
class ChatButton;
class ChatComposer;
class ChatEmptyState;
class ChatErrorBanner;
class ChatMessageList;
class ChatQuoteCard;
class ChatSession;
class Clipboard;
class Clock;
class QStackedWidget;

// The right-hand pane of the chat window: one conversation, top to bottom its header (title and
// close button; dragging it moves the window), the messages (or what to ask while there are
// none), the quote card, the error banner and the composer. A pane lives as long as the window
// shows the same conversation; its input, expanded quote and running translation never carry
// over to another.
class ChatWindowView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("声笺 AI 对话");
    static constexpr QSize minimumPaneSize{480, 420};
    static constexpr QSize maximumPaneSize{760, 720};
    // A streaming reply is shown at most once in this time (20 times a second), with all the
    // pieces that came meanwhile: each showing scrolls and paints the list again.
    static constexpr std::chrono::milliseconds frameInterval{50};
    // The pause before the next share of a reply that fell behind its pieces.
    static constexpr std::chrono::milliseconds catchUpInterval{50};

    // The input is translated through `aiService`.
    ChatWindowView(ChatSession* session, AIService& aiService, Clipboard& clipboard, Clock& clock,
                   QWidget* parent = nullptr);
    // A translation still running is abandoned.
    ~ChatWindowView() override;

    ChatSession* session() const;
    // The same conversation, rebuilt: the pane's own state stays.
    void setSession(ChatSession* session);

    // Sends the input as it is (the conversation trims it) and empties it; text the conversation
    // refuses stays.
    void submit();
    // Translates the input between Chinese and English into the input; sends nothing.
    void translateInput();
    // What the user must know about where the conversations are kept (the store's notice): shown
    // in the error banner while the conversation has no error of its own.
    void setStorageNotice(const std::optional<QString>& notice);

    // "en" when the text holds a CJK unified ideograph (U+4E00...U+9FFF), else "zh".
    static QString translationTarget(const QString& text);

    bool canSend() const;
    bool canTranslate() const;
    bool isTranslating() const { return m_isTranslating; }

    ChatComposer* composer() const { return m_composer; }
    ChatMessageList* messageList() const { return m_list; }
    ChatEmptyState* emptyState() const { return m_empty; }
    ChatQuoteCard* quoteCard() const { return m_quote; }
    ChatErrorBanner* errorBanner() const { return m_error; }
    ChatButton* closeButton() const { return m_close; }

Q_SIGNALS:
    // The header's close button was pressed: the window should close.
    void closeRequested();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void bind();
    void refreshMessages();
    void showGrownMessages();
    void refreshQuote();
    void refreshError();
    void refreshComposer();
    void setTranslating(bool translating);
    void focusInputLater();
    QCoro::Task<void> runTranslation(QPointer<ChatSession> session, AIService& service, QString text,
                                     QString target);

    QPointer<ChatSession> m_session;
    std::optional<QString> m_storageNotice;
    Clipboard& m_clipboard;
    Clock& m_clock;
    AIService& m_aiService;
    bool m_isTranslating = false;
    CancellationToken m_lifetime;
    // Messages whose text grew since they were last shown.
    QSet<int> m_grownMessages;
    QTimer m_frame;

    ChatButton* m_close;
    QStackedWidget* m_messageArea;
    ChatEmptyState* m_empty;
    ChatMessageList* m_list;
    ChatQuoteCard* m_quote;
    ChatErrorBanner* m_error;
    ChatComposer* m_composer;
};
