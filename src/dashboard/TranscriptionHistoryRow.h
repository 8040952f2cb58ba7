#pragma once

#include "foundation/TranscriptionHistory.h"

#include <QWidget>

class LineLimitedLabel;
class PlainTextLabel;
class QAbstractButton;
class SymbolView;

// One recent result: its age, a badge when it was not inserted, a copy button that shows a
// checkmark for a moment after copying, and the text (selectable, at most four lines).
class TranscriptionHistoryRow : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptionHistoryRow(const TranscriptionHistory::Entry& entry, QWidget* parent = nullptr);

    const TranscriptionHistory::Entry& entry() const { return m_entry; }
    void setAgeText(const QString& text);
    QString ageText() const;
    void setCopied(bool copied);
    bool showsCopied() const { return m_copied; }
    bool showsNotInsertedBadge() const;
    QAbstractButton* copyButton() const { return m_copy; }
    LineLimitedLabel* textLabel() const { return m_text; }

Q_SIGNALS:
    void copyRequested();

private:
    TranscriptionHistory::Entry m_entry;
    PlainTextLabel* m_age;
    QWidget* m_badge = nullptr;
    QAbstractButton* m_copy;
    SymbolView* m_copySymbol;
    LineLimitedLabel* m_text;
    bool m_copied = false;
};
