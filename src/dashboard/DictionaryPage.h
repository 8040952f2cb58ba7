#pragma once

#include "dashboard/DashboardContext.h"

#include <QStringList>
#include <QWidget>

class DashboardState;
class DictionaryList;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class StatusPill;

// The dictionary page: a note on the words the vocabulary memory learns by itself, and the
// editor of the custom word list kept with the account. Words are added at the end, without the
// spaces and tabs around them, never twice (the comparison is exact, letter case included), and
// deleted by value; each change is one assignment of the whole list. A word is at most
// Settings::maxDictionaryWordLength characters long, and a full list takes no more words. The
// text being typed is the window's, so it survives a page switch. Stored words are shown as plain
// text.
class DictionaryPage : public QWidget {
    Q_OBJECT
public:
    DictionaryPage(const DashboardContext& context, DashboardState& state, QWidget* parent = nullptr);

    void addWord();
    void deleteWord(const QString& word);

    QLineEdit* field() const { return m_field; }
    QPushButton* addButton() const { return m_add; }
    // Shown while the list holds Settings::maxDictionaryWords words: no word is added then.
    QLabel* fullMessage() const { return m_full; }
    StatusPill* countPill() const { return m_count; }
    // The rows of the list; null while the empty state shows.
    DictionaryList* list() const { return m_rows; }
    // The words shown, top to bottom; empty while the empty state shows.
    QStringList shownWords() const;
    bool showsEmptyState() const;

private:
    QWidget* aiLearnedSection();
    QWidget* manualSection();
    void showList(const QStringList& words);
    void discardList();
    void updateAddButton();
    bool isFull() const;

    DashboardContext m_context;
    DashboardState& m_state;
    QLineEdit* m_field = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_full = nullptr;
    StatusPill* m_count = nullptr;
    QVBoxLayout* m_listSlot = nullptr;
    QWidget* m_list = nullptr; // the card or the empty state
    DictionaryList* m_rows = nullptr;
    QStringList m_shown;
};
