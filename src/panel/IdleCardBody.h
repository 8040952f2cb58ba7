#pragma once

#include <QWidget>

class QLabel;
class Settings;

// The floating card's body when nothing runs and nothing waits: the microphone symbol over the
// three dictation shortcuts (transcribe on its own line; translate and AI rewrite below).
class IdleCardBody : public QWidget {
    Q_OBJECT
public:
    explicit IdleCardBody(const Settings& settings, QWidget* parent = nullptr);

    // Follows the shortcuts.
    void refresh();

private:
    const Settings& m_settings;
    QLabel* m_transcribe;
    QLabel* m_others;
};
