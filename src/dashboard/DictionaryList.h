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
//
// The keyboard reaches it with Tab: the arrows (and Home, End, Page Up, Page Down) move between
// rows, and Space or Delete asks for the current row's deletion, as its button does. After a
// deletion the current row stays at its place, so the row that moved up is next. Screen readers see
// a list of rows named by their words, each with a "Delete" button that can be pressed; the rows
// and buttons exist for them only while asked about, so a long list costs nothing more.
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

    // The row the keyboard is on, -1 while there is none; marked while the list has the focus.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    // Asks for the deletion of a row's word, as a click on its delete button does.
    void requestDelete(int row);
    // Whether a row is at least partly inside what the list shows of itself.
    bool isRowShown(int row) const;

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
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The current row, which a scroll area brings into sight when the list takes the focus.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    int contentHeight() const;
    void setHovered(int row);
    void updateRow(int row);
    void updateCursor(const QPoint& position);
    void updateComingRows();
    void scrollToRow(int row);
    void announceFocus();
    void announceChange(const QStringList& before);

    QStringList m_words;
    int m_hovered = -1;
    int m_pressed = -1;
    int m_current = -1;
    // The rows coming in and the delay of each; the animation's value is the time since it began.
    std::map<int, int> m_coming;
    QVariantAnimation* m_insert;
};
