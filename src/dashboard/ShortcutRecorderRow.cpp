/*
 * Runs a shortcut capture over the key monitor's keyDown and flagsChanged events. startRecording
 * pauses the hotkey manager, connects to the monitor and installs an application-wide event
 * filter; endCapture and updateEventFilter undo these. A key with a recorded modifier, a lone
 * modifier tap or a modifier pair becomes a candidate for applyCapturedShortcut, which emits
 * shortcutChosen or shows a timed conflict message. The pending-modifier members carry state
 * between flag events, and m_swallowingKey keeps the filter installed after a capture ends on a
 * key press.
 */
#include "dashboard/ShortcutRecorderRow.h"

#include "dashboard/ShortcutKeyCap.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "platform/Clock.h"
#include "platform/KeyEvent.h"
#include "platform/KeyEventMonitor.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The monitor's key code for Escape, which cancels a capture.
constexpr quint32 kEscape = 53;

// Keys whose presses still reach the windows during a capture, as modifier changes do.
bool isModifierQtKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}
} // namespace

ShortcutRecorderRow::ShortcutRecorderRow(const QString& name, const QString& description,
                                         std::function<ShortcutConfig()> current,
                                         std::function<ShortcutConfig()> defaultProvider,
                                         HotkeyManager& hotkeyManager, KeyEventMonitor& keys, Clock& clock,
                                         std::function<QList<NamedShortcut>()> existingShortcuts,
                                         std::function<QString(const ShortcutConfig&)> shortcutText,
                                         QWidget* parent)
    : QWidget(parent), m_current(std::move(current)), m_defaultProvider(std::move(defaultProvider)),
      m_hotkeyManager(hotkeyManager), m_keys(keys), m_clock(clock),
      m_existingShortcuts(std::move(existingShortcuts)), m_shortcutText(std::move(shortcutText))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel =
        new PlainTextLabel(name, UiStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), this);
    nameLabel->setObjectName(QStringLiteral("shortcutName"));
    texts->addWidget(nameLabel);
    texts->addWidget(new PlainTextLabel(description, UiStyle::systemFont(10), Theme::textSecondary(), this));
    line->addLayout(texts);
    line->addStretch(1);

    // The flat, borderless Reset button takes the tertiary text colour through a style sheet;
    // refresh() shows it only while the shortcut differs from its default.
    m_reset = new QPushButton(loc(QStringLiteral("Reset")), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setFont(UiStyle::systemFont(10));
    m_reset->setFlat(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 4px;"
                       " color: %1; }")
            .arg(Theme::textTertiary().name()));
    connect(m_reset, &QPushButton::clicked, this, &ShortcutRecorderRow::resetToDefault);
    line->addWidget(m_reset);

    m_keyCap = new ShortcutKeyCap(this);
    m_keyCap->setObjectName(QStringLiteral("keyCap"));
    connect(m_keyCap, &ShortcutKeyCap::clicked, this, [this] {
        if (m_recording)
            stopRecording();
        else
            startRecording();
    });
    line->addWidget(m_keyCap);
    column->addLayout(line);

    m_message = new PlainTextLabel(QString(), UiStyle::systemFont(10), Theme::statusRed(), this);
    m_message->setObjectName(QStringLiteral("conflictMessage"));
    m_message->hide();
    column->addWidget(m_message);

    m_noteLabel = new PlainTextLabel(QString(), UiStyle::systemFont(10), Theme::textSecondary(), this);
    m_noteLabel->setObjectName(QStringLiteral("shortcutNote"));
    m_noteLabel->setWordWrap(true);
    m_noteLabel->hide();
    column->addWidget(m_noteLabel);

    refresh();
}

ShortcutRecorderRow::~ShortcutRecorderRow()
{
    // A row removed with its page gets no hide event: the shortcuts must come back all the same.
    endCapture();
    // Cleared so that updateEventFilter removes the application-wide filter even during the grace
    // period after a capture.
    m_swallowingKey = false;
    updateEventFilter();
}

bool ShortcutRecorderRow::isDefault() const
{
    // Without a default provider the row never counts as default, so Reset stays visible.
    return m_defaultProvider && m_current() == m_defaultProvider();
}

QString ShortcutRecorderRow::keyCapText() const
{
    return m_keyCap->text();
}

void ShortcutRecorderRow::refresh()
{
    // While capturing, the cap shows a prompt instead of the bound shortcut; updateGeometry lets
    // the layout follow the cap's text-based size hint.
    m_keyCap->setText(m_recording ? loc(QStringLiteral("Press shortcut...")) : m_shortcutText(m_current()));
    m_keyCap->setRecording(m_recording);
    m_keyCap->updateGeometry();
    m_reset->setVisible(!isDefault());
    m_message->setText(m_conflictMessage.value_or(QString()));
    m_message->setVisible(m_conflictMessage.has_value());
}

void ShortcutRecorderRow::setNote(const std::optional<QString>& text, bool warning)
{
    m_note = text;
    m_noteLabel->setText(text.value_or(QString()));
    m_noteLabel->setColor(warning ? Theme::statusRed() : Theme::textSecondary());
    m_noteLabel->setVisible(text.has_value());
}

void ShortcutRecorderRow::startRecording()
{
    m_recording = true;
    // Pending modifier state is reset so nothing left from an earlier capture can complete a pair
    // or a tap.
    m_pendingModifierKeyCode.reset();
    m_pendingModifierSpent = false;
    // The pause is taken only once, so starting again mid-capture does not pause the manager a
    // second time.
    if (!m_pause.isHeld())
        m_pause = m_hotkeyManager.pause();
    // Connections are made only when none exist, so repeated starts never deliver each key twice.
    if (m_monitors.isEmpty()) {
        // The monitor runs already for the shortcut manager. Where it cannot start, a capture
        // sees no keys; clicking the key cap again ends it.
        m_keys.start();
        m_monitors << connect(&m_keys, &KeyEventMonitor::keyDown, this, &ShortcutRecorderRow::onKeyDown);
        m_monitors << connect(&m_keys, &KeyEventMonitor::flagsChanged, this,
                              &ShortcutRecorderRow::onFlagsChanged);
    }
    updateEventFilter();
    refresh();
}

void ShortcutRecorderRow::endCapture()
{
    for (const auto& connection : std::as_const(m_monitors))
        disconnect(connection);
    m_monitors.clear();
    m_pendingModifierKeyCode.reset();
    m_pendingModifierSpent = false;
    m_recording = false;
    m_pause.release();
}

void ShortcutRecorderRow::stopRecording()
{
    // endCapture leaves the filter and widgets alone so the destructor can use it. Here the filter
    // goes unless a key is still being swallowed, and then the cap is redrawn.
    endCapture();
    updateEventFilter();
    refresh();
}

void ShortcutRecorderRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A page switched away from hides its rows, so no capture outlives its page.
    if (m_recording)
        stopRecording();
}

void ShortcutRecorderRow::resetToDefault()
{
    // Reset emits the default rather than storing it; refresh() then reads the stored value back
    // through `current`.
    if (m_defaultProvider)
        Q_EMIT shortcutChosen(m_defaultProvider());
    setConflictMessage(std::nullopt);
    refresh();
}

void ShortcutRecorderRow::setConflictMessage(std::optional<QString> message)
{
    m_conflictMessage = std::move(message);
    refresh();
}

bool ShortcutRecorderRow::applyCapturedShortcut(const ShortcutConfig& candidate)
{
    // A missing existingShortcuts callback means no conflicts, so every candidate is accepted.
    const QList<NamedShortcut> others = m_existingShortcuts ? m_existingShortcuts() : QList<NamedShortcut>{};
    for (const NamedShortcut& other : others) {
        if (other.config != candidate)
            continue;
        setConflictMessage(
            loc(QStringLiteral("已被「%@」占用，请换一个组合")).replace(QStringLiteral("%@"), other.name));
        // Each refusal clears whatever message shows when its time is up.
        std::erase_if(m_messageTimers,
                      [](const std::unique_ptr<Timer>& timer) { return !timer->isActive(); });
        // Finished timers were dropped just above, so the list holds only running ones. An earlier
        // timer may clear a message set by a later refusal: refusals at 0 s and 2 s both clear at
        // 3 s.
        m_messageTimers.push_back(m_clock.singleShot(conflictMessageDuration, this, [this] {
            if (m_conflictMessage)
                setConflictMessage(std::nullopt);
        }));
        return false;
    }
    Q_EMIT shortcutChosen(candidate);
    setConflictMessage(std::nullopt);
    return true;
}

void ShortcutRecorderRow::onKeyDown(const KeyEvent& event)
{
    if (!m_recording)
        return;
    // Escape cancels without recording, and its press is kept from the windows like an accepted
    // key.
    if (event.keyCode == kEscape) {
        stopRecording();
        keepWindowsFromKeyUntilReleased();
        return;
    }
    // A held key repeats; the first press has decided already.
    if (event.isRepeat)
        return;
    const quint32 modifiers = event.modifierFlags & recordedModifierMask;
    if (modifiers == 0)
        return; // no shortcut without a modifier (Caps Lock on is none)
    if (applyCapturedShortcut(ShortcutConfig{event.keyCode, modifiers, false, false})) {
        stopRecording();
        keepWindowsFromKeyUntilReleased();
        return;
    }
    // Refused: the modifier held for it is no tap when it comes up.
    m_pendingModifierSpent = m_pendingModifierKeyCode.has_value();
}

void ShortcutRecorderRow::capturePair(quint32 key)
{
    // Both callers check first that a modifier is pending. The pair is stored as the second key's
    // code with the first modifier's flag, so Shift held and then Control gives Control's code
    // plus the Shift flag.
    const ShortcutConfig candidate{key, KeyModel::flagForModifierKey(*m_pendingModifierKeyCode), false,
                                   false};
    // No swallow follows an accepted pair, since modifier events pass the filter anyway.
    if (applyCapturedShortcut(candidate))
        stopRecording();
    else
        m_pendingModifierSpent = true; // its release records nothing and the message stays
}

void ShortcutRecorderRow::onFlagsChanged(const KeyEvent& event)
{
    if (!m_recording)
        return;
    const quint32 key = event.keyCode;
    if (!ShortcutConfig::isModifierKeyCode(key))
        return;

    // Caps Lock reports a press each time it is pressed, whichever way the lock goes; it is never
    // held like a modifier, so it only ever completes a pair started by another modifier.
    if (key == ShortcutConfig::capsLockKey) {
        if (m_pendingModifierKeyCode && *m_pendingModifierKeyCode != key) {
            // Pressed as part of a shortcut, Caps Lock goes back to what it was.
            m_keys.restoreCapsLock((event.modifierFlags & KeyModel::capsLockFlag) == 0);
            capturePair(key);
        }
        return;
    }

    // The key's own flag bit tells press from release: set means the key went down.
    const bool pressed = (event.modifierFlags & KeyModel::flagForModifierKey(key)) != 0;
    if (pressed) {
        // A first modifier becomes pending with a fresh spent flag; the same modifier reported
        // down again keeps its state.
        if (!m_pendingModifierKeyCode || *m_pendingModifierKeyCode == key) {
            if (!m_pendingModifierKeyCode)
                m_pendingModifierSpent = false;
            m_pendingModifierKeyCode = key;
            return;
        }
        capturePair(key);
        return;
    }
    // Releases of any modifier other than the pending one are ignored, so releasing the second key
    // of a refused pair leaves the first pending until it comes up.
    if (m_pendingModifierKeyCode != key)
        return;
    if (m_pendingModifierSpent) {
        // It took part in a refused shortcut: no tap. The next modifier starts afresh.
        m_pendingModifierKeyCode.reset();
        m_pendingModifierSpent = false;
        return;
    }
    // An unspent release of the pending modifier is a tap, recorded as its key code with no
    // modifier bits and the third field set.
    if (applyCapturedShortcut(ShortcutConfig{key, 0, true, false}))
        stopRecording();
}

void ShortcutRecorderRow::keepWindowsFromKeyUntilReleased()
{
    // Arms a keyReleaseGrace timer in place of the member's earlier one; the key's release in
    // eventFilter or the timer, whichever comes first, clears the flag.
    m_swallowingKey = true;
    m_swallowTimer = m_clock.singleShot(keyReleaseGrace, this, [this] {
        m_swallowingKey = false;
        updateEventFilter();
    });
    // stopRecording has just removed the filter, so this installs it again for the swallow.
    updateEventFilter();
}

void ShortcutRecorderRow::updateEventFilter()
{
    // m_filterInstalled makes each change install or remove the filter once, so starting twice
    // installs it once.
    const bool wanted = m_recording || m_swallowingKey;
    if (wanted == m_filterInstalled)
        return;
    m_filterInstalled = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool ShortcutRecorderRow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierQtKey(key->key()))
        return false; // modifier changes still reach the windows
    if (type == QEvent::ShortcutOverride) {
        // Accepted here, no shortcut of any window (Quit on Control + Q) runs for the key.
        event->accept();
        return true;
    }
    // Only a real release after the capture ends the swallow, not an auto-repeat release. While
    // recording, every non-modifier key event is consumed and nothing ends here.
    if (!m_recording && type == QEvent::KeyRelease && !key->isAutoRepeat()) {
        // The key that ended the capture is up: the windows get keys again.
        m_swallowingKey = false;
        updateEventFilter();
    }
    return true;
}
