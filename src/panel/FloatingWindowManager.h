#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class ActiveWindow;
class ScreenGeometry;
class AppState;
class AudioRecorder;
class Clock;
class Settings;
class TextInserter;
class FloatingPanel;
class FloatingView;
class TranscriptionHistory;

// The one owner of the floating status panel. It builds the panel on the first show, gives it a
// fresh content view of the state object on every show, publishes whether the panel is meant to be
// on screen, and lends the panel the keyboard focus while the user edits a waiting preview, giving
// the focus back afterwards to the window that had it, where it pastes the preview once applied.
// Main thread only.
class FloatingWindowManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible WRITE setIsVisible NOTIFY isVisibleChanged)
public:
    // The manager the application installed.
    static FloatingWindowManager& shared();

    // The panel's views draw the preferences and the recorder's levels; an applied preview is
    // pasted with the inserter and recorded in the history.
    FloatingWindowManager(Clock& clock, ScreenGeometry& screens, ActiveWindow& activeWindow,
                          TranscriptionHistory& history, Settings& settings, AudioRecorder& audioRecorder,
                          TextInserter& textInserter, QObject* parent = nullptr);
    ~FloatingWindowManager() override;

    // Nil until the first show; kept for the rest of the process (hiding only hides it).
    FloatingPanel* panel() const;
    // The content view on the panel now, if any.
    FloatingView* view() const;

    // True from show() until a hide. The dictation flow's delayed hide sets it after hiding the
    // panel itself.
    bool isVisible() const { return m_isVisible; }
    void setIsVisible(bool visible);

    // Builds the panel on first use, replaces its content with a fresh view of appState, resets it
    // to the pill (at the size what it shows needs), brings it to the front without taking the focus and
    // places it at the corner the settings name, on the screen under the mouse pointer.
    void show(AppState& appState);
    // Hides the panel (when there is one); the panel and its content stay.
    void hide();
    // Replaces the panel's content with a fresh view of appState; nothing without a panel.
    void updateContent(AppState& appState);

    // The window that was active when the panel was made keyable; 0 for none.
    quint64 previousApp() const { return m_previousApp; }
    void setPreviousApp(quint64 window) { m_previousApp = window; }

    // true: remembers the active window (unless it is one of ours) and lets a click give the panel
    // the keyboard focus. false: the panel takes no focus again.
    void makeKeyable(bool keyable);
    // The panel gives up the keyboard focus and takes none again; the remembered window is
    // activated and forgotten.
    void resignKeyAndActivatePreviousApp();
    // Pastes text the user applied from the preview, a moment later (the focus is on its way back
    // to the user's window), and records it in the history, as not inserted when the paste did
    // not happen; a failed paste shows in appState. Runs on when the view that asked goes.
    void insertApplied(AppState& appState, const QString& text);

    // Whether the desktop's sound input settings can be opened here: the no-microphone card offers
    // them only then, and says in words what to do otherwise. Unset: they can.
    void setCanOpenSoundSettings(std::function<bool()> query) { m_canOpenSoundSettings = std::move(query); }
    bool canOpenSoundSettings() const { return !m_canOpenSoundSettings || m_canOpenSoundSettings(); }

Q_SIGNALS:
    void isVisibleChanged(bool isVisible);
    // The user pressed the card's Cancel: the dictation flow discards the recording.
    void cancelRecordingRequested();
    // The user asked the card for the desktop's sound input settings (no microphone was found).
    void soundSettingsRequested();

private:
    void createPanel(AppState& appState);
    bool isOwnWindow(quint64 window) const;
    QCoro::Task<void> insertion(AppState& appState, QString text);
    QCoro::Task<void> pasteAfterPause(QString text);

    Clock& m_clock;
    ScreenGeometry& m_screens;
    ActiveWindow& m_activeWindow;
    TranscriptionHistory& m_history;
    Settings& m_settings;
    AudioRecorder& m_audioRecorder;
    std::function<bool()> m_canOpenSoundSettings;
    TextInserter& m_textInserter;
    QPointer<FloatingPanel> m_panel;
    bool m_isVisible = false;
    quint64 m_previousApp = 0;
};
