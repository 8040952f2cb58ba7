#pragma once

#include <QString>
#include <QWidget>

class ChatButton;
class ChatTextView;
class ElidedTextView;
class PlainTextLabel;
class QScrollArea;

// The quoted selection: a caption with its length in characters, the quote (two lines cut at the
// end, or the whole of it scrolling up to 160 px when expanded; only long quotes can be
// expanded), and a button that removes it. Expanded stays expanded while the pane lives.
class ChatQuoteCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype longQuoteLength = 80;
    static constexpr int expandedMaxHeight = 160;

    explicit ChatQuoteCard(QWidget* parent = nullptr);

    void setQuote(const QString& quote);
    const QString& quote() const { return m_quote; }
    // Contains a line feed or has more than 80 characters.
    static bool isLong(const QString& quote);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    ChatButton* toggleButton() const { return m_toggle; }
    ChatButton* removeButton() const { return m_remove; }
    PlainTextLabel* lengthLabel() const { return m_length; }
    ElidedTextView* collapsedView() const { return m_collapsed; }

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void refresh();
    void fitExpandedHeight();

    QString m_quote;
    bool m_expanded = false;
    PlainTextLabel* m_length;
    ChatButton* m_toggle;
    ChatButton* m_remove;
    ElidedTextView* m_collapsed;
    QScrollArea* m_expandedArea;
    ChatTextView* m_expandedText;
};
