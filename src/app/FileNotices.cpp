#include "app/FileNotices.h"

#include "chat/ChatSessionsStore.h"
#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/TranscriptionHistory.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingWindowManager.h"
#include "platform/UserDefaults.h"

#include <QDir>

namespace {

// A file of the user's as the user knows it: under the home folder as "~/...".
QString homeRelative(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace

FileNotices::FileNotices(Collaborators c, QObject* parent)
    : QObject(parent), m_state(c.state), m_settings(c.settings), m_panel(c.panel), m_defaults(c.defaults),
      m_memorySync(c.memorySync)
{
    connect(&m_defaults, &UserDefaults::saveFailed, this, &FileNotices::onPreferencesSaveFailed);
    // The vocabulary and conversation files are read when an account is bound, maybe long after
    // the start: each move is told when it happens, with where the copy is.
    connect(&m_memorySync, &MemorySyncManager::storeFileSetAside, this, &FileNotices::tellVocabularySetAside);
    connect(&c.chatStore, &ChatSessionsStore::fileSetAside, this, &FileNotices::onConversationsSetAside);
    // The history is kept aside as a dictation ends, which then clears the state's notices: it is
    // told on the next turn of the event loop.
    connect(&c.history, &TranscriptionHistory::storedValueSetAside, this, &FileNotices::onHistorySetAside,
            Qt::QueuedConnection);
}

void FileNotices::tellWhatWasSetAside()
{
    if (!m_defaults.setAsidePath().isEmpty())
        tell(loc(QStringLiteral(
            "Your preferences file could not be read and was set aside; the defaults are used.")));
    if (!m_memorySync.store()->setAsidePath().isEmpty())
        tellVocabularySetAside(m_memorySync.store()->setAsidePath());
}

void FileNotices::tell(const QString& text)
{
    const auto shown = m_state.lastNotice();
    m_told = shown && !m_told.isEmpty() && *shown == m_told ? m_told + QLatin1Char('\n') + text : text;
    m_state.setLastNotice(m_told);
    if (m_settings.showFloatingWindow())
        m_panel.show(m_state);
}

void FileNotices::tellVocabularySetAside(const QString& aside)
{
    tell(loc(QStringLiteral("Your learned words file could not be read and was set aside as:")) +
         QLatin1Char(' ') + homeRelative(aside));
}

void FileNotices::onPreferencesSaveFailed()
{
    tell(loc(QStringLiteral("Your preferences could not be saved; the file keeps those saved last. Saving is "
                            "tried again with your next change and when you quit.")));
}

void FileNotices::onConversationsSetAside(const QString& aside)
{
    tell(loc(QStringLiteral("Your conversations file could not be read and was set aside as:")) +
         QLatin1Char(' ') + homeRelative(aside));
}

void FileNotices::onHistorySetAside(const QString& aside)
{
    tell(loc(QStringLiteral("Your recent transcriptions could not all be read and were set aside as:")) +
         QLatin1Char(' ') + homeRelative(aside));
}
