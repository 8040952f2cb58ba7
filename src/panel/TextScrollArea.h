#pragma once

#include <QScrollArea>

class QLabel;

// A transparent vertical scroll area holding one wrapped, selectable text (outside text: shown as
// plain text) with margins around it: the live and the processed text of the floating card.
class TextScrollArea : public QScrollArea {
    Q_OBJECT
public:
    TextScrollArea(const QFont& font, const QColor& color, const QMargins& margins,
                   QWidget* parent = nullptr);

    QString text() const;
    // Sets the text; false when it was already shown.
    bool setText(const QString& text);
    // Brings the end of the text into view once the new text is laid out.
    void scrollToEndSoon();

private:
    QLabel* m_text;
};
