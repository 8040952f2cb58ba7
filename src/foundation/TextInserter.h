#pragma once

#include "platform/CancellationToken.h"
#include "platform/Clipboard.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>

class AccessibilityTrust;
class Clock;
class KeySynthesizer;

// Delivers text at the text cursor of whatever window has the focus, through the clipboard and a
// synthesized paste chord, and reads that window's selection through a copy chord. The user's
// clipboard is put back afterwards. One operation at a time: a second call waits for the first.
// Windows that paste the primary selection (xterm and its kin) get the text in the primary
// selection as well, pasted with their own chord; their selection is read from the primary
// selection, with no chord at all, and only while they hold it.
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

    // The trust is asked on every insertion.
    TextInserter(Clipboard& clipboard, KeySynthesizer& synthesizer, AccessibilityTrust& accessibilityTrust,
                 Clock& clock, QObject* parent = nullptr);

    // Pastes text at the cursor. Throws TextInsertionError (busy, noAccessibilityPermission) or
    // CancellationError; a cancelled insertion has put the user's clipboard back.
    QCoro::Task<void> insert(QString text, CancellationToken token = CancellationToken::none());
    // The selected text of the focused window; nullopt when nothing (or an empty text) is selected,
    // when a running operation does not finish in time, or when cancelled while waiting for it.
    QCoro::Task<std::optional<QString>> copySelectedText(CancellationToken token = CancellationToken::none());

    // An insertion is expected soon (the service is working on the text): reads the user's
    // clipboard now rather than on the way to the paste, on the next turn of the event loop (after
    // work already queued, such as sending a request). The insertion uses what was read only while
    // the clipboard has not changed since; otherwise it reads it again. A read still current is
    // kept: asked again later (at the stop of a recording it was asked at the start of), only a
    // clipboard changed meanwhile is read again.
    void prepareInsertion();

    bool isInFlight() const { return m_inFlight; }

private:
    struct InFlight;
    struct Prepared {
        Clipboard::Snapshot snapshot;
        quint64 changeCount = 0;
    };
    QCoro::Task<bool> waitForIdle(CancellationToken token);
    void takePreparedSnapshots();
    // The prepared snapshot of that clipboard when it is still current, else a new one.
    Clipboard::Snapshot snapshot(Clipboard::Mode mode);
    void restoreIfStillHolding(const Clipboard::Snapshot& snapshot, const std::optional<QString>& expected,
                               Clipboard::Mode mode);

    Clipboard& m_clipboard;
    KeySynthesizer& m_synthesizer;
    AccessibilityTrust& m_accessibilityTrust;
    Clock& m_clock;
    bool m_inFlight = false;
    bool m_preparing = false;
    std::optional<Prepared> m_prepared[2]; // the clipboard, the primary selection
};
