/*
 * Connects the global shortcut signals to the dictation flow and the chat window. Each press or
 * release is queued onto the flow (or onto this router for chat), so the action runs after the
 * shortcut manager's emission has returned. Flow coroutines are detached with a name for their log
 * lines. The chat shortcut closes a visible chat window, or else opens one quoting the selected
 * text. Shortcut monitors are set up at construction and again when the flow reports accessibility
 * trust.
 */
#include "app/ShortcutRouter.h"

#include "app/DictationFlow.h"
#include "chat/ChatWindowController.h"
#include "foundation/HotkeyManager.h"
#include "foundation/TextInserter.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"

#include <QWidget>
#include <optional>

ShortcutRouter::ShortcutRouter(HotkeyManager& hotkeyManager, DictationFlow& flow,
                               ChatWindowController& chatWindowController, TextInserter& textInserter,
                               QObject* parent)
    : QObject(parent), m_hotkeyManager(hotkeyManager), m_flow(flow),
      m_chatWindowController(chatWindowController), m_textInserter(textInserter)
{
    // The flow's actions end with the flow: their connections have it as context.
    const auto route = [this](void (HotkeyManager::*signal)(), QCoro::Task<void> (DictationFlow::*action)(),
                              const char* what) {
        // The connection's context is the flow, so if the flow is destroyed first its shortcut
        // handlers stop.
        connect(&m_hotkeyManager, signal, &m_flow, [this, action, what] { startFlowTask(action, what); });
    };
    route(&HotkeyManager::transcribeShortcutPressed, &DictationFlow::transcribeToggle,
          "The transcribe shortcut");
    route(&HotkeyManager::translateShortcutPressed, &DictationFlow::translateToggle,
          "The translate shortcut");
    route(&HotkeyManager::aiRewriteShortcutPressed, &DictationFlow::aiRewritePress, "The rewrite shortcut");
    // The rewrite release is not routed like the others: it needs how long the shortcut was held.
    connect(&m_hotkeyManager, &HotkeyManager::aiRewriteShortcutReleased, &m_flow,
            [this] { onAiRewriteShortcutReleased(); });
    connect(&m_hotkeyManager, &HotkeyManager::chatShortcutPressed, this,
            &ShortcutRouter::onChatShortcutPressed);
    route(&HotkeyManager::pushToTalkPressed, &DictationFlow::pushToTalkPress, "The push-to-talk press");
    route(&HotkeyManager::pushToTalkReleased, &DictationFlow::pushToTalkRelease, "The push-to-talk release");

    // Monitors are set up once at construction and set up again when the flow reports
    // accessibility trust.
    m_hotkeyManager.setupMonitors();
    connect(&m_flow, &DictationFlow::accessibilityTrustGranted, &m_hotkeyManager,
            &HotkeyManager::setupMonitors);
}

void ShortcutRouter::startFlowTask(QCoro::Task<void> (DictationFlow::*action)(), const char* what)
{
    // The flow's coroutine starts from the event loop, not inside the shortcut manager's emission.
    // detach() runs it unawaited, labelled with `what` under the flow log category.
    QMetaObject::invokeMethod(
        &m_flow, [flow = &m_flow, action, what] { detach((flow->*action)(), lcFlow, what); },
        Qt::QueuedConnection);
}

void ShortcutRouter::onAiRewriteShortcutReleased()
{
    // The shortcut manager times the hold as the keys arrive: read now, before the next press.
    const auto heldFor = m_hotkeyManager.aiRewriteHeldFor();
    // The hold time is captured by value here, and the queued call then hands it to the flow.
    QMetaObject::invokeMethod(
        &m_flow, [flow = &m_flow, heldFor] { flow->aiRewriteRelease(heldFor); }, Qt::QueuedConnection);
}

void ShortcutRouter::onChatShortcutPressed()
{
    // The chat toggle is queued too, and its coroutine is labelled "The chat shortcut".
    QMetaObject::invokeMethod(
        this, [this] { detach(toggleChat(), lcFlow, "The chat shortcut"); }, Qt::QueuedConnection);
}

QCoro::Task<void> ShortcutRouter::toggleChat()
{
    // A visible window is only closed; no selection is copied for it.
    if (QWidget* window = m_chatWindowController.window(); window && window->isVisible()) {
        m_chatWindowController.close();
        co_return;
    }
    const std::optional<QString> selection = co_await whileAlive(this, m_textInserter.copySelectedText());
    // A missing selection and one made only of whitespace both end as an empty quote.
    const QString quote = selection ? selection->trimmed() : QString();
    // An empty quote opens the chat with no quote at all, rather than an empty one.
    m_chatWindowController.show(quote.isEmpty() ? std::nullopt : std::optional<QString>(quote));
}
