#pragma once

#include <QList>
#include <QWidget>

class HowtoCard;
class QAbstractButton;
class Settings;
struct ShortcutConfig;

// The how-to page: the four shortcuts, one card each with the key names as the user set them
// (redrawn whenever a shortcut or the translation language changes), a tip on where to change
// them, and a button that opens the setup wizard again.
class HowtoPage : public QWidget {
    Q_OBJECT
public:
    explicit HowtoPage(Settings& settings, QWidget* parent = nullptr);

    // The cards in order: transcribe, translate, AI rewrite, AI chat.
    const QList<HowtoCard*>& cards() const { return m_cards; }
    QAbstractButton* replayButton() const { return m_replay; }

    // The transcribe card's description, as the shortcut is set: held and let go for push-to-talk,
    // else pressed once to start and once more to stop.
    static QString transcribeDescription(const ShortcutConfig& transcribe);
    // The translate card's description with the target language put in as stored.
    static QString translateDescription(const QString& targetLanguage);
    // Where the shortcuts are changed, named as the sidebar and the settings section read.
    static QString shortcutTip();

Q_SIGNALS:
    // The replay button was pressed: the setup wizard should open (or come to the front).
    void wizardRequested();

private:
    void refresh();

    Settings& m_settings;
    QList<HowtoCard*> m_cards;
    QAbstractButton* m_replay;
};
