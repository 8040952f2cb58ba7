#pragma once

#include <QString>

class AppState;
class Settings;
struct ShortcutConfig;

// What the floating panel shows, decided from the dictation state and the preferences as they are
// now: the status texts of pill and card, the indicator, the card's body and its buttons. Pure
// logic over the two objects it reads (and keeps no copies of); the view asks it afresh on every
// change.
class FloatingStatus {
public:
    FloatingStatus(const AppState& state, const Settings& settings) : m_state(state), m_settings(settings) {}

    enum class Indicator { recordingWaveform, processingWaveform, error, notice, idle };
    enum class Body { recording, processing, result, idle };
    enum class ResultBody { error, notice, editor };
    enum class Footer { none, cancel, applyDiscard };

    QString statusTitle() const;
    QString statusSubtitle() const;
    QString pillTitle() const;
    QString pillSubtitle() const;
    bool showStreamingText() const;
    Indicator indicator() const;

    Body body() const;
    ResultBody resultBody() const;
    bool showActionButtons() const;
    Footer footer() const;

    // progress x 100 truncated toward zero, then "%": 0.427 -> "42%".
    static QString percentText(double progress);
    // How a running recording is ended, as the transcribe shortcut is set: let go of the key held
    // for push-to-talk, else press the shortcut again.
    static QString stopHint(const ShortcutConfig& transcribe);
    // The orange "no audio" warning of the recording card, instead of the release hint.
    static bool showsNoAudioWarning(double recordingDuration, float maxLevelDuringRecording);

private:
    bool idleWithMessage() const;
    bool processingWithNotice() const;

    const AppState& m_state;
    const Settings& m_settings;
};
