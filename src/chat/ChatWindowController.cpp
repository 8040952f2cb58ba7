#include "chat/ChatWindowController.h"

#include "chat/ChatSession.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindow.h"
#include "chat/ChatWindowShell.h"
#include "foundation/SoundCue.h"
#include "foundation/TextTrim.h"
#include "platform/Clock.h"
#include "platform/Installed.h"
#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <algorithm>

ChatWindowController& ChatWindowController::shared()
{
    return Installed<ChatWindowController>::get();
}

ChatWindowController::ChatWindowController(ChatSessionsStore& store, KovaAPI& api, ScreenGeometry& screens,
                                           SoundPlayer& sounds, Clipboard& clipboard, Clock& clock,
                                           QObject* parent)
    : QObject(parent), m_store(store), m_api(api), m_aiService(api), m_screens(screens), m_sounds(sounds),
      m_clipboard(clipboard), m_clock(clock)
{
    connect(&m_store, &ChatSessionsStore::currentUserWillChange, this,
            &ChatWindowController::onCurrentUserWillChange);
    connect(&m_store, &ChatSessionsStore::currentUserChanged, this,
            &ChatWindowController::onCurrentUserChanged);
    connect(&m_store, &ChatSessionsStore::sessionsLoaded, this, &ChatWindowController::onSessionsLoaded);
}

ChatWindowController::~ChatWindowController()
{
    if (m_window) {
        if (auto* shell = m_window->findChild<ChatWindowShell*>())
            shell->detach();
        delete m_window.data();
    }
}

QWidget* ChatWindowController::window() const
{
    return m_window;
}

bool ChatWindowController::isGiven(const std::optional<QString>& context)
{
    return context && !TextTrim::spacesAndTabs(*context).isEmpty();
}

void ChatWindowController::setSession(std::unique_ptr<ChatSession> session)
{
    std::unique_ptr<ChatSession> previous = std::move(m_session);
    m_session = std::move(session);
    if (m_session)
        m_currentSession.setId(m_session->id());
    // The views let go of the previous conversation before it goes.
    Q_EMIT sessionChanged();
    previous.reset();
}

std::unique_ptr<ChatSession>
ChatWindowController::makeNewSessionPersisted(const std::optional<QString>& context)
{
    auto session = std::make_unique<ChatSession>(m_store, m_api);
    if (isGiven(context))
        session->setAttachedContext(context);
    // Stored at once, so the new conversation shows in the sidebar and the file; marked as a
    // draft, so that one left behind by a quit or a logout goes at the account's next binding.
    m_store.upsert(StoredChatSession{session->id(),
                                     session->title(),
                                     session->createdAt(),
                                     m_clock.now(),
                                     {},
                                     session->attachedContext()},
                   /*draft=*/true);
    m_createdEmpty = session->id();
    return session;
}

bool ChatWindowController::isUnusedNewSession(const ChatSession& session) const
{
    return m_createdEmpty == session.id() && session.messages().isEmpty() && session.belongsToBoundAccount();
}

void ChatWindowController::deleteIfUnused(ChatSession& session)
{
    // Only one this window made: a restored conversation may look empty because its messages
    // could not be read, and must not be deleted for that.
    if (isUnusedNewSession(session))
        m_store.deleteSession(session.id());
}

void ChatWindowController::show(const std::optional<QString>& context)
{
    if (m_window && m_window->isVisible()) {
        if (isGiven(context) && m_session)
            m_session->setAttachedContext(context);
        m_window->raise();
        m_window->activateWindow();
        return;
    }

    SoundCue::play(SoundCue::Cue::chatOpened, m_sounds);
    if (const auto recent = m_store.mostRecentSession()) {
        auto session = std::make_unique<ChatSession>(*recent, m_store, m_api);
        if (isGiven(context))
            session->setAttachedContext(context);
        setSession(std::move(session));
    } else {
        setSession(makeNewSessionPersisted(context));
    }

    if (m_window) {
        // A window that is not visible any more is simply replaced.
        if (auto* shell = m_window->findChild<ChatWindowShell*>())
            shell->detach();
        m_window->deleteLater();
    }
    auto* shell = new ChatWindowShell(*this, m_store, m_clipboard, m_clock, ChatWindow::cornerRadius);
    auto* window = new ChatWindow(shell);
    window->setStaysOnTop(!steppedDown());
    window->resize(contentSize.expandedTo(ChatWindowShell::minimumShellSize));
    // Esc and the window's keys close after the key has been handled.
    connect(window, &ChatWindow::closeRequested, this, &ChatWindowController::close, Qt::QueuedConnection);
    kovaCenterWindow(window, m_screens);
    m_window = window;
    window->setWindowOpacity(0);
    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT chatOpened();

    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(int(fadeInDuration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatWindowController::close()
{
    if (!m_window) {
        if (m_session) {
            m_session->cancel();
            setSession(nullptr);
        }
        return;
    }
    if (m_session)
        deleteIfUnused(*m_session);
    QPointer<ChatWindow> window = m_window;
    m_window = nullptr;
    if (auto* shell = window->findChild<ChatWindowShell*>())
        shell->detach();
    std::unique_ptr<ChatSession> shown = std::move(m_session);
    Q_EMIT sessionChanged();
    if (shown)
        shown->cancel();
    shown.reset();

    // The fading window is held by its own animation until it has run.
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(int(fadeOutDuration.count()));
    fade->setStartValue(window->windowOpacity());
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InCubic);
    connect(fade, &QPropertyAnimation::finished, window, [window] {
        if (window) {
            window->hide();
            window->deleteLater();
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatWindowController::switchSession(const QUuid& id)
{
    if (!m_store.session(id))
        return;
    if (m_session) {
        // Leaving an unused new conversation deletes it; showing it again does not.
        if (m_session->id() != id)
            deleteIfUnused(*m_session);
        // Ends a running reply now, saving it, so the record below already holds it.
        m_session->cancel();
    }
    const auto record = m_store.session(id);
    if (!record)
        return;
    setSession(std::make_unique<ChatSession>(*record, m_store, m_api));
}

void ChatWindowController::newSession(const std::optional<QString>& context)
{
    if (m_session && isUnusedNewSession(*m_session)) {
        if (isGiven(context))
            m_session->setAttachedContext(context);
        return;
    }
    if (m_session)
        m_session->cancel();
    setSession(makeNewSessionPersisted(context));
}

void ChatWindowController::deleteSession(const QUuid& id)
{
    m_store.deleteSession(id);
    if (m_createdEmpty == id)
        m_createdEmpty.reset();
    if (!m_session || m_session->id() != id)
        return;
    // The deleted conversation is let go without ending its reply: ending it would save it and
    // bring the deleted record back. Destroying it aborts the transfer.
    if (const auto recent = m_store.mostRecentSession())
        setSession(std::make_unique<ChatSession>(*recent, m_store, m_api));
    else
        setSession(makeNewSessionPersisted(std::nullopt));
}

void ChatWindowController::onCurrentUserWillChange(const std::optional<QString>& newUserId)
{
    if (!m_session || m_session->ownerUserId() == newUserId || !m_session->belongsToBoundAccount())
        return;
    // The account the conversation belongs to is leaving: its reply ends and is saved there. An
    // unused new conversation stays in that account's file as a draft: its deletion could not
    // reach the service any more, so the account's next binding deletes it.
    if (m_session->isBusy())
        m_session->cancel();
}

void ChatWindowController::stepDownFor(QWidget* other)
{
    if (!other || other == m_inFront)
        return;
    if (m_inFront)
        m_inFront->removeEventFilter(this);
    m_inFront = other;
    other->installEventFilter(this);
    connect(other, &QObject::destroyed, this, &ChatWindowController::updateStaysOnTop, Qt::QueuedConnection);
    updateStaysOnTop();
}

bool ChatWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_inFront && event->type() == QEvent::Hide) {
        m_inFront->removeEventFilter(this);
        m_inFront = nullptr;
        // Once the hide has been handled.
        QMetaObject::invokeMethod(this, &ChatWindowController::updateStaysOnTop, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

bool ChatWindowController::steppedDown() const
{
    return !m_inFront.isNull();
}

void ChatWindowController::updateStaysOnTop()
{
    if (m_window)
        m_window->setStaysOnTop(!steppedDown());
}

void ChatWindowController::onWillTerminate()
{
    // A reply still streaming ends here with what has arrived, and is saved (the store writes
    // its file after this).
    if (m_session && m_session->isBusy())
        m_session->cancel();
}

void ChatWindowController::onCurrentUserChanged(const std::optional<QString>& userId)
{
    // Another account signed in: nothing of the shown conversation may reach it.
    if (userId && m_session && m_session->ownerUserId() != userId)
        close();
}

void ChatWindowController::onSessionsLoaded()
{
    // Opened while the file was still being read, on a new conversation nobody used yet: the
    // window shows the most recent stored one instead, as an opening after the read would have.
    if (!m_session || !isUnusedNewSession(*m_session))
        return;
    const QUuid unused = m_session->id();
    const auto all = m_store.allSessions();
    const auto recent =
        std::find_if(all.cbegin(), all.cend(), [&](const StoredChatSession& s) { return s.id != unused; });
    if (recent == all.cend())
        return;
    const std::optional<QString> context = m_session->attachedContext();
    switchSession(recent->id);
    if (isGiven(context) && m_session)
        m_session->setAttachedContext(context);
}
