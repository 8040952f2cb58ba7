#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/linux/X11Support.h"

#include <QList>
#include <QStringList>
#include <optional>

class X11SyntheticKeys;

// Posts the paste and copy chords through XTest on a connection of its own: Control-V /
// Control-C, or Control-Shift-V / -C when the focused window is a terminal (known by its
// WM_CLASS), or Shift-Insert (and no copy chord) in xterm and its kin, which paste the primary
// selection. Modifier keys still held are released first and never pressed again by us, so the
// chord is exactly what we mean.
class X11KeySynthesizer final : public KeySynthesizer {
public:
    // synthetic: where each posted event is announced so the key monitor leaves it out; may be null.
    explicit X11KeySynthesizer(X11SyntheticKeys* synthetic);
    ~X11KeySynthesizer() override;

    bool isAvailable() const { return m_display != nullptr; }
    Target focusedTarget() override;
    // The focused window and the selection's owner belong to the same top-level window.
    bool focusedWindowOwnsPrimarySelection() override;
    using KeySynthesizer::postChord;
    bool postChord(Chord chord, Target target) override;

    // The WM_CLASS (instance and class, lower case) of the focused top-level window.
    QStringList focusedWindowClass();
    static bool isTerminalClass(const QStringList& wmClass);
    // A terminal (of the ones above) that pastes with Shift-Insert and selects into the primary
    // selection, and has no copy chord.
    static bool usesPrimarySelection(const QStringList& wmClass);

private:
    // The top-level window that holds this one: the nearest of it and its ancestors that the
    // window manager manages, else the one below the root window. 0 for the root, or a window gone
    // meanwhile.
    unsigned long clientWindowOf(unsigned long window);
    void post(int keycode, bool press, unsigned long delayMs = 0);
    // The keys of every modifier but Caps Lock, as the server last mapped them.
    const QList<int>& modifierKeys();

    X11SyntheticKeys* m_synthetic;
    Display* m_display = nullptr;
    // The first event code of the XKB extension; -1 without it.
    int m_xkbEventBase = -1;
    std::optional<QList<int>> m_modifierKeys;
    unsigned long m_wmStateAtom = 0; // interned on first use
};
