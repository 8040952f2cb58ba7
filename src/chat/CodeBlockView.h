#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class ChatButton;
class Clipboard;
class Clock;
class PlainTextLabel;
class ChatReplyTextView;
class QImage;
class Timer;

// One fenced code block of a reply: a dark rounded panel with the block's language, a copy button
// and the code in a monospaced font that does not wrap and scrolls sideways. Hover and the copy
// confirmation belong to the widget, which the reply keeps while it grows.
class CodeBlockView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds copiedDuration{1600};

    CodeBlockView(const QString& code, const std::optional<QString>& language, Clipboard& clipboard,
                  Clock& clock, QWidget* parent = nullptr);
    ~CodeBlockView() override;

    void setCode(const QString& code, const std::optional<QString>& language);
    // The block as it grows while the reply streams: the new code at the end, so the selection and
    // the sideways scroll stay.
    void appendCode(const QString& code);
    void setLanguage(const std::optional<QString>& language);
    const QString& code() const { return m_code; }
    // The language label's text, empty when none is shown.
    QString languageLabel() const;
    bool isHovered() const { return m_hover; }
    bool isCopied() const { return m_copied; }
    ChatButton* copyButton() const { return m_copyButton; }
    ChatReplyTextView* codeView() const { return m_codeView; }

    // Puts the code on the clipboard and shows the confirmation for a while.
    void copy();

    // The opaque colour the block lies on. With one, the block paints every pixel of its box (the
    // corners outside its rounded panel in that colour), so nothing under it is painted, and it
    // copies its rows from the panel drawn once for its width: the same pixels as the panel drawn
    // over that colour, without filling or stroking its rounded outline again, which Qt hands to
    // worker threads once it spans a hundred rows or so.
    void setBackdrop(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr qreal panelRadius = 8;
    void setCopied(bool copied);
    void updateButton();
    void updateCodeHeight();
    // Rows of each rounded end of the panel drawn once for the width.
    int panelEndRows() const;
    // The panel over the backdrop at the block's width: its top end, one row of its middle and its
    // bottom end, one under the other. Drawn once for all the blocks of that width and backdrop
    // (the blocks of a conversation have the list's width).
    const QImage& panelStrip() const;

    Clipboard& m_clipboard;
    Clock& m_clock;
    QString m_code;
    std::optional<QString> m_language;
    bool m_hover = false;
    bool m_copied = false;
    PlainTextLabel* m_languageLabel;
    ChatButton* m_copyButton;
    ChatReplyTextView* m_codeView;
    QColor m_backdrop;
    // Lines of the code: one more than its line feeds.
    int m_lines = 1;
    // The confirmation's resets, which die with the block.
    std::vector<std::unique_ptr<Timer>> m_resets;
};
