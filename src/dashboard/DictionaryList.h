#pragma once

#include <QStringList>
#include <QWidget>
#include <map>

class QVariantAnimation;

// The rows of the custom word list, one DictionaryRow per word with a 1 px divider between each
// two, drawn as they come into sight: the list is as tall as all its rows, but a paint costs only
// the rows it exposes, so ten thousand words open and scroll as fast as ten. It never asks for
// more width than it is given (a word too long for its row is cut with an ellipsis). The row under
// the pointer is hovered; a click on a row's delete button asks for that word's deletion. Rows new
// in a change come in as RowInsertAnimation describes (fading in while rising into place).
class DictionaryList : public QWidget {
    Q_OBJECT
public:
    explicit DictionaryList(QWidget* parent = nullptr);

    // Shows words in order. With animate, the rows whose word is new at its position come in.
    void setWords(const QStringList& words, bool animate);
    const QStringList& words() const { return m_words; }
    int rowCount() const { return int(m_words.size()); }

    static int rowPitch(); // a row and the divider under it
    QRect rowRect(int row) const;
    QRect deleteButtonRect(int row) const;
    int rowAt(const QPoint& position) const; // -1 outside every row
    int hoveredRow() const { return m_hovered; }
    // The text a row shows for its word at the list's current width.
    QString shownText(int row) const;
    // How far a row has come in (0 not yet to 1 in place).
    qreal insertProgress(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void deleteRequested(const QString& word);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int contentHeight() const;
    void setHovered(int row);
    void updateRow(int row);
    void updateCursor(const QPoint& position);
    void updateComingRows();

    QStringList m_words;
    int m_hovered = -1;
    int m_pressed = -1;
    // The rows coming in and the delay of each; the animation's value is the time since it began.
    std::map<int, int> m_coming;
    QVariantAnimation* m_insert;
};
