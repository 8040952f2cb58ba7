#pragma once

#include "FakeKovaService.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "RecordingUrlOpener.h"
#include "platform/Installed.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"
#include "service/ClientUpdatePresenter.h"
#include "service/KovaAPI.h"
#include "service/ServiceConnection.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>

// The service client against the fake service on 127.0.0.1, with its own user defaults, keychain,
// account store, clock and a presenter of the forced upgrade that records its alerts. They are
// installed as the program's shared objects while the harness lives.
struct ServiceHarness {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    FakeSecretStore secrets;
    AuthStore auth{secrets, defaults, QStringLiteral("com.kova.app")};
    ManualClock clock;
    FakeKovaService service;
    RecordingAlertPresenter upgradeAlerts;
    RecordingUrlOpener urlOpener;
    int upgradeQuits = 0;
    ClientUpdatePresenter upgrades{upgradeAlerts, urlOpener, clock, [this] { ++upgradeQuits; }};
    std::unique_ptr<ServiceConnection> connection;

    Installed<AuthStore>::Scope authInstalled{auth};
    Installed<UrlOpener>::Scope urlOpenerInstalled{urlOpener};
    Installed<ClientUpdatePresenter>::Scope upgradesInstalled{upgrades};
    std::unique_ptr<Installed<ServiceConnection>::Scope> connectionInstalled;

    ServiceHarness()
    {
        if (!service.listen())
            qFatal("The fake service could not listen");
        connect(service.baseUrl());
        service.installDefaultRoutes();
    }

    // Points the program at another API host (and version); the web host stays
    // "https://web.example".
    void connect(const QUrl& api, const QString& version = QStringLiteral("1.0.0"))
    {
        connectionInstalled.reset();
        connection = std::make_unique<ServiceConnection>(
            clock, api, QUrl(QStringLiteral("https://web.example")), version);
        connectionInstalled = std::make_unique<Installed<ServiceConnection>::Scope>(*connection);
    }

    // As the program's quit path does: tasks still asleep or waiting for a reply end while
    // everything they refer to is alive.
    ~ServiceHarness()
    {
        clock.cancelSleeps();
        connection->close();
    }

    void signIn(const QString& token = QStringLiteral("tok-1"))
    {
        auth.writeSecret(token, AuthStore::jwtAccount);
    }
    bool signedIn() { return AuthStore::isSignedIn(); }
};

// What a task ended with. The task runs on; the test spins the event loop until it is done.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct Outcome<void> {
    bool done = false;
    bool value = false;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<Outcome<T>>();
    captureOutcome<T>(std::move(task), out);
    return out;
}

// Spins the event loop until the task is done (at most 10 s of real time, for a broken test).
template <typename T> bool finish(const std::shared_ptr<Outcome<T>>& out)
{
    return QTest::qWaitFor([&] { return out->done; }, 10000);
}

template <typename E, typename T> std::optional<E> errorAs(const std::shared_ptr<Outcome<T>>& out)
{
    if (!out->error)
        return std::nullopt;
    try {
        std::rethrow_exception(out->error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

template <typename T> QString errorText(const std::shared_ptr<Outcome<T>>& out)
{
    if (!out->error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(out->error);
    } catch (const DescribedError& e) {
        return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(e).name()), e.description());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The account store's notifications by their names.
inline const QString kLoginStateDidChange = QStringLiteral("KovaAuthStoreLoginStateDidChange");
inline const QString kSessionReplaced = QStringLiteral("KovaAuthStoreSessionReplaced");

// Records the account store's notifications (its signals) in the order they are delivered.
struct NotificationLog : QObject {
    QList<Notification> received;
    // What the store's user was when each notification was handled.
    QList<bool> userPresent;
    explicit NotificationLog(AuthStore& store = AuthStore::shared())
    {
        QObject::connect(&store, &AuthStore::loginStateDidChange, this, [this, &store] {
            record({kLoginStateDidChange, &store, {}}, store);
        });
        QObject::connect(&store, &AuthStore::sessionReplaced, this, [this, &store](const QString& reason) {
            record({kSessionReplaced, &store, {{QStringLiteral("reason"), reason}}}, store);
        });
    }
    void record(const Notification& n, AuthStore& store)
    {
        received.append(n);
        userPresent.append(store.user().has_value());
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto& n : received)
            list << n.name;
        return list;
    }
};
