#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>

class QTextDocument;

// Selectable text shown exactly as it is (never read as markup), wrapped at word boundaries and,
// for a word longer than the line, anywhere, so that a long URL cannot widen the window. Its
// height follows its width. Optionally ends with the streaming cursor glyph in a dimmer colour
// within the same run of text.
class ChatTextView : public QTextEdit {
    Q_OBJECT
public:
    static inline const QString cursorGlyph = QStringLiteral("▍");

    ChatTextView(const QFont& font, const QColor& color, QWidget* parent = nullptr);
    ~ChatTextView() override;

    // Does nothing when neither changed.
    void setContent(const QString& text, bool showCursor = false);
    // Adds text at the end (before the cursor glyph): only the last paragraph is laid out again.
    void appendText(const QString& text);
    void setShowsCursor(bool showCursor);
    // Asks for no width of its own: a reply's text takes the row's width whatever it holds, so
    // its natural width (which takes laying the whole text out on one line) is never worked out.
    void setFillsWidth(bool fills);
    const QString& content() const { return m_text; }
    bool showsCursor() const { return m_showCursor; }
    // Extra space between lines, in pixels.
    void setLineSpacing(qreal pixels);
    void setAlignment(Qt::Alignment alignment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    // The list around it scrolls, not the text.
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void rebuild();
    void contentChanged();
    int endPosition() const;
    // A cursor at `position` within an edit that the caller ends.
    QTextCursor editAt(int position);
    QTextCharFormat textFormat() const;

    QColor m_color;
    QString m_text;
    bool m_showCursor = false;
    qreal m_lineSpacing = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_fillsWidth = false;
    // A copy of the document for measuring heights at widths other than its own, made when first
    // needed after a change; the heights asked for and the natural width, kept until the text
    // changes.
    mutable std::unique_ptr<QTextDocument> m_measure;
    mutable QHash<int, int> m_heights;
    mutable int m_idealWidth = -1;
    int m_lastHeight = -1;
};
