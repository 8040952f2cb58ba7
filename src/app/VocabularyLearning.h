#pragma once

#include "foundation/RecordingMode.h"

#include <QObject>
#include <QString>
#include <memory>

class Clock;
class DictationFlow;
class FocusedTextReader;
class MemoryEditObserver;
class MemorySyncManager;

// Learns the vocabulary from the user's corrections of dictated text: watches each insertion of
// the flow (not a rewrite's) in the focused field and hands the text the user left there to the
// vocabulary store, asking for a synchronisation when a rule was learned.
//
// It follows the flow's signals directly, in the flow's own call: a recording's start ends the
// watch of the previous insertion with a fresh read, and a paste ends it with the text last read,
// so that no pasted text is ever taken for the user's edit.
class VocabularyLearning : public QObject {
    Q_OBJECT
public:
    // The caller owns the collaborators and keeps them alive longer than the learning; `flow` is
    // where the insertions come from.
    VocabularyLearning(DictationFlow& flow, FocusedTextReader& focusedTextReader, Clock& clock,
                       MemorySyncManager& memorySync, QObject* parent = nullptr);
    ~VocabularyLearning() override;

    // Built on first use.
    MemoryEditObserver& editObserver();

    // The account is gone: reports an edit still being watched as it stands now, then stops
    // watching.
    void endForLogout();

private:
    void onRecordingWillStart();
    void onInsertionWillStart();
    void onTextInserted(const QString& text, RecordingMode mode);
    void onEditFinished(const QString& ours, const QString& userFinal);

    FocusedTextReader& m_focusedTextReader;
    Clock& m_clock;
    MemorySyncManager& m_memorySync;
    std::unique_ptr<MemoryEditObserver> m_editObserver;
};
