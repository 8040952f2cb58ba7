#pragma once

#include "FakeClipboard.h"
#include "FakeScreenGeometry.h"
#include "RecordingSoundPlayer.h"
#include "ServiceHarness.h"
#include "chat/ChatSession.h"
#include "chat/ChatSessionsSidebar.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "chat/ChatWindowShell.h"
#include "chat/ChatWindowView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class ChatErrorBanner;

// The offscreen platform says for every window that it cannot raise it, shape it and the like;
// those lines say nothing about the chat.
inline void quietOffscreenPlatform()
{
    static QtMessageHandler previous = nullptr;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.startsWith(QLatin1String("This plugin does not support")))
                return;
            previous(type, context, text);
        });
}

// The chat over real parts: the service client against the fake service on 127.0.0.1 (signed in
// as "tok-1"), a conversation store writing into a temporary folder, and the chat window's
// controller on fake screens, sounds and clipboard, with a notification centre of its own.
// Time moves only when the test says.
struct ChatFixture {
    ServiceHarness h;
    QTemporaryDir data;
    FakeScreenGeometry screens;
    RecordingSoundPlayer sounds;
    FakeClipboard clipboard;
    std::unique_ptr<ChatSessionsStore> store;
    std::unique_ptr<ChatWindowController> controller;
    QStringList posted;

    explicit ChatFixture(bool signedIn = true)
    {
        quietOffscreenPlatform();
        screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
        screens.primary = 0;
        if (signedIn)
            h.signIn();
        makeChat();
    }
    // Points the service client at another address. The harness makes a new client for it, so the
    // store and the controller (which hold the client) are made anew too.
    void connectTo(const QUrl& address)
    {
        controller.reset();
        store.reset();
        h.connect(address);
        makeChat();
    }
    void makeChat()
    {
        store = std::make_unique<ChatSessionsStore>(h.clock, h.api(), folder());
        controller =
            std::make_unique<ChatWindowController>(*store, h.api(), screens, sounds, clipboard, h.clock);
        QObject::connect(controller.get(), &ChatWindowController::chatOpened,
                         [this] { posted << QStringLiteral("kova.chatOpened"); });
    }
    ~ChatFixture()
    {
        controller.reset();
        store.reset();
    }

    // Binds the store and waits until the user's file is in (it is read on the store's queue).
    static bool bind(ChatSessionsStore& store, const std::optional<QString>& user)
    {
        store.setCurrentUser(user);
        return QTest::qWaitFor([&] { return !store.isLoading(); }, 30000);
    }
    bool bind(const std::optional<QString>& user) { return bind(*store, user); }

    QString folder() const { return data.filePath(QStringLiteral("Kova")); }
    QString fileOf(const QString& user) const { return store->storeURL(user); }

    // The conversation file as JSON (an empty array when there is none).
    QJsonArray fileJson(const QString& user)
    {
        store->flush();
        QFile file(fileOf(user));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    bool writeFile(const QString& user, const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile file(fileOf(user));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // Lets queued tasks and local replies run. Callers check both that something came and that
    // nothing did, so there is no one sign to wait for: a few short fixed waits.
    void spin(int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
    }
    // Moves time past the uploads' quiet period and lets their requests reach the service.
    void passPushDebounce()
    {
        h.clock.advance(ChatSessionsStore::pushDebounce + std::chrono::milliseconds(10));
        spin();
    }
    QList<FakeKovaService::Request> requests(const QByteArray& method) const
    {
        QList<FakeKovaService::Request> out;
        for (const auto& r : h.service.requests())
            if (r.method == method && r.path().startsWith("/api/me/chat/sessions"))
                out << r;
        return out;
    }
    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
    static QByteArray target(const QUuid& id) { return "/api/me/chat/sessions/" + idText(id).toLatin1(); }

    StoredChatSession record(const QString& title, int minutesAgo = 0, QList<StoredChatMessage> messages = {})
    {
        const QDateTime at = h.clock.now().addSecs(-60 * minutesAgo);
        return {QUuid::createUuid(), title, at, at, std::move(messages), std::nullopt};
    }
    StoredChatMessage message(const QString& role, const QString& content)
    {
        return {QUuid::createUuid(), role, content, h.clock.now()};
    }
    // A reply of these pieces, each one event, then "[DONE]".
    static FakeKovaService::Reply reply(const QStringList& pieces, bool done = true)
    {
        QList<QByteArray> chunks;
        for (const auto& p : pieces)
            chunks << "data: " + QJsonDocument(QJsonObject{{"delta", p}}).toJson(QJsonDocument::Compact) +
                          "\n\n";
        if (done)
            chunks << "data: [DONE]\n\n";
        return FakeKovaService::Reply::events(chunks);
    }
    // The window open on a new conversation whose reply to "question" shows its first piece and
    // holds the rest (and the end) until releaseChunks(). Null when the reply did not get there.
    ChatSession* showMidReply(const QString& first, const QString& rest)
    {
        auto held = reply({first, rest});
        held.holdChunks = true;
        h.service.setReply("POST", "/api/llm/chat", held);
        controller->show(std::nullopt);
        ChatSession* session = controller->session();
        session->send(QStringLiteral("question"));
        if (!QTest::qWaitFor([&] { return h.service.heldChunkCount() == 3; }))
            return nullptr;
        h.service.releaseChunks(1);
        if (!QTest::qWaitFor([&] {
                return session->messages().size() == 2 && session->messages().at(1).content == first;
            }))
            return nullptr;
        return session;
    }
    // The chat window open and active over these conversations (oldest first, as the file holds
    // them), read from the file of user "u1" at binding as at start-up. False when the file was
    // not read or the window did not become active.
    bool openOver(const QList<StoredChatSession>& sessions)
    {
        if (!writeFile(QStringLiteral("u1"), ChatSessionsStore::encodeFile(sessions)) ||
            !bind(QStringLiteral("u1")))
            return false;
        controller->show(std::nullopt);
        QWidget* window = controller->window();
        window->setWindowOpacity(1);
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    // The open chat window's sidebar; null while no window is open.
    ChatSessionsSidebar* sidebar() const
    {
        return controller->window() ? controller->window()->findChild<ChatSessionsSidebar*>() : nullptr;
    }
    // The error banner of the open chat window's pane; null while none shows.
    ChatErrorBanner* errorBanner() const
    {
        auto* shell = controller->window() ? controller->window()->findChild<ChatWindowShell*>() : nullptr;
        return shell && shell->pane() ? shell->pane()->errorBanner() : nullptr;
    }
    // Conversations that hold at least `bytes` of replies in UTF-8 (code and prose, some of it
    // Chinese), `count` of them, oldest first.
    QList<StoredChatSession> heavyHistory(int count, qint64 bytes)
    {
        const QString block =
            QStringLiteral("下面是实现：\n```cpp\nint main() { return \"ok\" != nullptr; }\n```\n"
                           "It runs in O(n) time.\t");
        const int perReply = int(bytes / count / 2); // two replies each
        QList<StoredChatSession> sessions;
        for (int i = 0; i < count; ++i) {
            QList<StoredChatMessage> messages;
            for (int m = 0; m < 2; ++m) {
                messages << message(QStringLiteral("user"), QStringLiteral("question %1.%2").arg(i).arg(m));
                messages << message(QStringLiteral("assistant"),
                                    block.repeated(perReply / int(block.size()) + 1).left(perReply));
            }
            sessions << record(QStringLiteral("history %1").arg(i), count - i, messages);
        }
        return sessions;
    }

    // A GET of the conversations whose answer waits for releaseChunks().
    static FakeKovaService::Reply heldList(const QList<StoredChatSession>& sessions)
    {
        QJsonArray rows = QJsonDocument::fromJson(ChatSessionsStore::encodeFile(sessions)).array();
        auto r = FakeKovaService::Reply::events(
            {QJsonDocument(QJsonObject{{"sessions", rows}}).toJson(QJsonDocument::Compact)});
        r.headers = {{"Content-Type", "application/json"}};
        r.holdChunks = true;
        return r;
    }
};
