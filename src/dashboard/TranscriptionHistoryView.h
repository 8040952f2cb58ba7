#pragma once

#include "foundation/TranscriptionHistory.h"
#include "platform/Clock.h"

#include <QList>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

class Clipboard;
class QScrollArea;
class QVBoxLayout;
class TranscriptionHistoryRow;

// The content of the recent-transcriptions window: the stored recent results, newest first, as
// read each time the window comes on screen, each with its age (kept up to date while shown), a
// badge when it was not inserted, a copy button and its text.
class TranscriptionHistoryView : public QWidget {
    Q_OBJECT
public:
    TranscriptionHistoryView(TranscriptionHistory& history, Clipboard& clipboard, Clock& clock,
                             QWidget* parent = nullptr);
    ~TranscriptionHistoryView() override;

    const QList<TranscriptionHistory::Entry>& entries() const { return m_entries; }
    const std::optional<QUuid>& copiedId() const { return m_copiedId; }
    QList<TranscriptionHistoryRow*> rows() const { return m_rows; }
    bool showsEmptyState() const;

    // Puts the entry's whole text on the clipboard and shows the checkmark on its row for 1.5 s.
    void copy(const TranscriptionHistory::Entry& entry);

    // The age of something `seconds` old in a language of L10n::lang() ("2 min, 5 sec").
    static QString relativeAge(qint64 seconds, const QString& lang);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void rebuild();
    void updateAges();
    void updateCopied();

    TranscriptionHistory& m_history;
    Clipboard& m_clipboard;
    Clock& m_clock;
    QList<TranscriptionHistory::Entry> m_entries;
    std::optional<QUuid> m_copiedId;

    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QList<TranscriptionHistoryRow*> m_rows;
    std::unique_ptr<Timer> m_ageTimer;
};
