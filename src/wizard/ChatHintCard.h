#pragma once

#include "wizard/RoundedPanel.h"

class PlainTextLabel;
class Settings;

// The chat task's content: which shortcut opens the chat window (as it is set now, following
// every change) and what the chat is good for, on a white rounded card at least 88 px high.
class ChatHintCard : public RoundedPanel {
    Q_OBJECT
public:
    explicit ChatHintCard(Settings& settings, QWidget* parent = nullptr);

    QString hintText() const;

private:
    void refresh();

    Settings& m_settings;
    PlainTextLabel* m_hint;
};
