#pragma once

#include <QWidget>
#include <functional>

class AppState;
class CardButton;
class QLabel;
class QScrollArea;
class SymbolView;

// The floating card's body for the last error or notice: its symbol (an orange triangle for an
// error, an info circle for a notice) and below it the whole text, wrapped and centred, the two
// together in the middle of the body. A text of several lines (notices told together) scrolls when
// it is taller than the body. For a missing microphone the text goes on with what to do next, and
// a button below offers the desktop's sound input settings where they can be opened (else the text
// says where to look).
class MessageCardBody : public QWidget {
    Q_OBJECT
public:
    enum class Kind { error, notice };

    // canOpenSoundSettings: whether the sound settings can be opened here; unset: they can.
    MessageCardBody(Kind kind, const AppState& state, std::function<bool()> canOpenSoundSettings,
                    QWidget* parent = nullptr);

    // Follows the state's error (or notice) text.
    void refresh();
    // The text as shown.
    QString text() const;

Q_SIGNALS:
    void soundSettingsRequested();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    // Puts the text on lines of width; returns their height.
    int setTextWidth(int width);

    Kind m_kind;
    const AppState& m_state;
    std::function<bool()> m_canOpenSoundSettings;
    QString m_message;
    SymbolView* m_symbol;
    QScrollArea* m_scroll;
    QLabel* m_text;
    CardButton* m_soundSettings;
};
