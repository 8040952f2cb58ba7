#include "app/VocabularyLearning.h"

#include "app/DictationFlow.h"
#include "memory/MemoryEditObserver.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"

VocabularyLearning::VocabularyLearning(DictationFlow& flow, FocusedTextReader& focusedTextReader,
                                       Clock& clock, MemorySyncManager& memorySync, QObject* parent)
    : QObject(parent), m_focusedTextReader(focusedTextReader), m_clock(clock), m_memorySync(memorySync)
{
    // Direct: each step must be done before the flow goes on to record or paste.
    connect(&flow, &DictationFlow::recordingWillStart, this, &VocabularyLearning::onRecordingWillStart,
            Qt::DirectConnection);
    connect(&flow, &DictationFlow::insertionWillStart, this, &VocabularyLearning::onInsertionWillStart,
            Qt::DirectConnection);
    connect(&flow, &DictationFlow::textInserted, this, &VocabularyLearning::onTextInserted,
            Qt::DirectConnection);
}

VocabularyLearning::~VocabularyLearning() = default;

MemoryEditObserver& VocabularyLearning::editObserver()
{
    if (!m_editObserver) {
        m_editObserver = std::make_unique<MemoryEditObserver>(m_focusedTextReader, m_clock);
        connect(m_editObserver.get(), &MemoryEditObserver::editFinished, this,
                &VocabularyLearning::onEditFinished);
    }
    return *m_editObserver;
}

void VocabularyLearning::endForLogout()
{
    MemoryEditObserver& observer = editObserver();
    observer.finishTracking();
    observer.teardown();
}

void VocabularyLearning::onRecordingWillStart()
{
    // The edit of the previous insertion ends here, read before this dictation can paste anything
    // into the same field.
    if (m_editObserver)
        m_editObserver->finishTrackingWithFreshRead();
}

void VocabularyLearning::onInsertionWillStart()
{
    // A read of the previous edit still unanswered must not see this paste: report it as last
    // read.
    if (m_editObserver)
        m_editObserver->finishTracking();
}

void VocabularyLearning::onTextInserted(const QString& text, RecordingMode mode)
{
    // Dictated and translated text is watched; a rewrite's result is not.
    if (mode != RecordingMode::aiRewrite)
        editObserver().startTracking(text);
}

void VocabularyLearning::onEditFinished(const QString& ours, const QString& userFinal)
{
    if (m_memorySync.store()->observe(ours, userFinal) == MemoryEngine::ObserveEvent::learned)
        m_memorySync.notifyLearned();
}
