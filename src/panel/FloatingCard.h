#pragma once

#include "panel/FloatingStatus.h"

#include <QWidget>
#include <functional>

class AppState;
class AudioRecorder;
class CardFooter;
class CardHeader;
class Clock;
class EditorCardBody;
class IdleCardBody;
class MessageCardBody;
class ProcessingCardBody;
class QPlainTextEdit;
class QStackedLayout;
class RecordingCardBody;
class Settings;
class StreamingCardBody;

// The expanded floating panel, 380 x 320: the header (given way to the live text while it
// streams in), one body for the state in a stack, and the footer with the card's buttons. The
// bodies are built the first time they are needed and kept; only the one on top follows the
// state. The card only shows: what its buttons and editor ask for goes out as signals.
class FloatingCard : public QWidget {
    Q_OBJECT
public:
    enum class Body { none, recording, streaming, processing, error, notice, editor, idle };

    // canOpenSoundSettings: whether the no-microphone error can offer the sound settings.
    FloatingCard(const AppState& state, const Settings& settings, const AudioRecorder& recorder, Clock& clock,
                 std::function<bool()> canOpenSoundSettings = {}, QWidget* parent = nullptr);

    // Header, body and footer for the state as it is now.
    void refresh();
    // Takes the recorder's level and silence into the indicator and the recording body.
    void refreshLevels();

    // The body for a state.
    static Body bodyFor(const FloatingStatus& status);

    Body body() const { return m_body; }
    FloatingStatus::Footer footer() const;
    // The header's two lines; empty while the header gives way to the live text.
    QString titleText() const;
    QString secondLineText() const;
    // The preview editor while it is the body, else none.
    QPlainTextEdit* editor() const;

Q_SIGNALS:
    void collapseRequested();
    void cancelRequested();
    void applyRequested();
    void discardRequested();
    void editorEdited(const QString& text);
    void editorPressed();
    // The error body's button: the desktop's sound input settings (no microphone was found).
    void soundSettingsRequested();

private:
    QWidget* bodyWidget(Body body);
    void refreshBody();

    const AppState& m_state;
    const Settings& m_settings;
    const AudioRecorder& m_recorder;
    Clock& m_clock;
    std::function<bool()> m_canOpenSoundSettings;
    Body m_body = Body::none;

    CardHeader* m_header;
    QStackedLayout* m_bodies;
    QWidget* m_flexSpacer;
    CardFooter* m_footer;

    // The bodies built so far; the stack owns them.
    RecordingCardBody* m_recording = nullptr;
    StreamingCardBody* m_streaming = nullptr;
    ProcessingCardBody* m_processing = nullptr;
    MessageCardBody* m_error = nullptr;
    MessageCardBody* m_notice = nullptr;
    EditorCardBody* m_editor = nullptr;
    IdleCardBody* m_idle = nullptr;
};
