#pragma once

#include <QWidget>

// The speech step of a flow row: a microphone and what to say (or do) in a faint brand bubble.
class FlowSpeechBubble : public QWidget {
    Q_OBJECT
public:
    explicit FlowSpeechBubble(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
