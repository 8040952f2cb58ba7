#pragma once

#include <QWidget>

class ElidedTextView;

// The conversation's last error: a warning symbol and the text (at most two lines) on an orange
// band. Shown whenever the conversation holds an error text, also an empty one.
class ChatErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ChatErrorBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    ElidedTextView* textView() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ElidedTextView* m_text;
};
