#pragma once

#include <QObject>
#include <QString>

class AppState;
class ChatSessionsStore;
class FloatingWindowManager;
class MemorySyncManager;
class Settings;
class TranscriptionHistory;
class UserDefaults;

// A file of the user's that could not be read (and was set aside) or saved is told once, in the
// notice of the panel and the tray item, without holding anything up. Such notices that come while
// one is still shown are added to it, so none hides another. A copy set aside is told with where
// it is.
class FileNotices : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        AppState& state;
        Settings& settings;
        FloatingWindowManager& panel;
        // The files whose trouble is told.
        UserDefaults& defaults;
        MemorySyncManager& memorySync;
        ChatSessionsStore& chatStore;
        TranscriptionHistory& history;
    };

    explicit FileNotices(Collaborators collaborators, QObject* parent = nullptr);

    // Tells what was set aside before this was built: the preferences and the vocabulary read at
    // the start. What is set aside or not saved later is told when it happens.
    void tellWhatWasSetAside();

private:
    void tell(const QString& text);
    void tellVocabularySetAside(const QString& aside);
    void onPreferencesSaveFailed();
    void onConversationsSetAside(const QString& aside);
    void onHistorySetAside(const QString& aside);

    AppState& m_state;
    Settings& m_settings;
    FloatingWindowManager& m_panel;
    UserDefaults& m_defaults;
    MemorySyncManager& m_memorySync;
    // The notice as this last set it.
    QString m_told;
};
