#pragma once

#include "platform/CancellationToken.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextReader.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>

class AccessibilityTrust;
class ActiveWindow;
class Clock;
class KeySynthesizer;

// Delivers text at the text cursor of whatever window has the focus, through the clipboard and a
// synthesized paste chord, and reads that window's selection through a copy chord. The user's
// clipboard is put back afterwards. One operation at a time: a second call waits for the first.
// Windows that paste the primary selection (xterm and its kin) get the text in the primary
// selection as well, pasted with their own chord; their selection is read from the primary
// selection, with no chord at all, and only while they hold it.
//
// Where the focused field can be read through the accessibility layer in time, the paste is
// watched for: a field that shows no sign of it when the clipboard is due back gets the text
// through the accessibility layer instead (a GTK 3 program behind an input method can turn the
// chord into a paste the clipboard refuses), and when that fails too the insertion fails with the
// text left on the clipboard. Other fields are pasted into as before, without waiting for a read.
//
// A paste is never sent into one of the program's own windows (the tray's pop-up, a window of its
// own opened while the user spoke) unless the user dictated there: the focus goes back to the
// window the dictation is for first, and when it cannot, the insertion fails with the text left on
// the clipboard.
class TextInserter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds inFlightWaitTimeout{2000};
    static constexpr std::chrono::milliseconds inFlightPollInterval{50};
    // Between putting the text on the clipboard and the paste chord.
    static constexpr std::chrono::milliseconds pasteDelay{100};
    // Between the paste chord and putting the user's clipboard back: the target reads it meanwhile.
    static constexpr std::chrono::milliseconds restoreDelay{700};
    // Between the copy chord and reading the clipboard.
    static constexpr std::chrono::milliseconds copyDelay{200};
    // How often a watched field is looked at until the paste shows in it.
    static constexpr std::chrono::milliseconds landingPollInterval{100};
    // How long the focus may take to go back from one of the program's own windows to the user's.
    static constexpr std::chrono::milliseconds handBackTimeout{1000};

    // The trust is asked on every insertion.
    TextInserter(Clipboard& clipboard, KeySynthesizer& synthesizer, AccessibilityTrust& accessibilityTrust,
                 FocusedTextReader& focusedText, ActiveWindow& activeWindow, Clock& clock,
                 QObject* parent = nullptr);

    // Pastes text at the cursor. Throws TextInsertionError (busy, noAccessibilityPermission, or
    // notInserted: the field is known not to have the text, which stays on the clipboard) or
    // CancellationError; a cancelled insertion has put the user's clipboard back.
    QCoro::Task<void> insert(QString text, CancellationToken token = CancellationToken::none());
    // The selected text of the focused window; nullopt when nothing (or an empty text) is selected,
    // when a running operation does not finish in time, or when cancelled while waiting for it.
    // When the copy chord gives nothing, the focused field's selection is read through the
    // accessibility layer where it can be.
    QCoro::Task<std::optional<QString>> copySelectedText(CancellationToken token = CancellationToken::none());

    // An insertion is expected soon (the service is working on the text): reads the user's
    // clipboard now rather than on the way to the paste, on the next turn of the event loop (after
    // work already queued, such as sending a request). The insertion uses what was read only while
    // the clipboard has not changed since; otherwise it reads it again. A read still current is
    // kept: asked again later (at the stop of a recording it was asked at the start of), only a
    // clipboard changed meanwhile is read again. The focused field is read too, in case the
    // insertion's own read comes too late to watch the paste.
    void prepareInsertion();
    // The window active now is the one the coming insertions are for (a recording starts): when
    // one of the program's own windows is in front at the paste, the focus goes back to it first.
    void rememberTargetWindow();

    bool isInFlight() const { return m_inFlight; }

private:
    struct InFlight;
    enum class Landing { arrived, unknown, missing };
    struct Prepared {
        Clipboard::Snapshot snapshot;
        quint64 changeCount = 0;
    };
    QCoro::Task<bool> waitForIdle(CancellationToken token);
    // True when the paste may go to the window in front: another program's, or the program's own
    // window the user dictated in. When one of the program's own windows is in front otherwise,
    // the remembered window is activated and waited for: false when that cannot be done.
    QCoro::Task<bool> focusOnTarget(CancellationToken token);
    void takePreparedSnapshots();
    // The prepared snapshot of that clipboard when it is still current, else a new one.
    Clipboard::Snapshot snapshot(Clipboard::Mode mode);
    void restoreIfStillHolding(const Clipboard::Snapshot& snapshot, const std::optional<QString>& expected,
                               Clipboard::Mode mode);
    // Watches the field read before the chord until the clipboard is due back (restoreDelay after
    // the chord): arrived once it changed, missing when it is still the focused field and still
    // as it was, unknown when it could not be told.
    QCoro::Task<Landing> watchForPaste(FocusedText before, CancellationToken token);
    // Puts text into the field through the accessibility layer; true when the application took it
    // and the field shows it.
    QCoro::Task<bool> insertDirectly(FocusedText before, QString text);
    QCoro::Task<FocusedText> readFocused();
    QCoro::Task<ElementText> readValue(TextElementRef element);

    Clipboard& m_clipboard;
    KeySynthesizer& m_synthesizer;
    AccessibilityTrust& m_accessibilityTrust;
    FocusedTextReader& m_focusedText;
    ActiveWindow& m_activeWindow;
    Clock& m_clock;
    quint64 m_targetWindow = 0;
    bool m_inFlight = false;
    bool m_preparing = false;
    std::optional<Prepared> m_prepared[2]; // the clipboard, the primary selection
    std::optional<FocusedText> m_preparedField;
    quint64 m_preparedFieldReads = 0; // only the latest read counts
};
