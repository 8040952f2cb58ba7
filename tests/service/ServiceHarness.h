#pragma once

#include "FakeKovaService.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"
#include "service/KovaAPI.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>

// The service client against the fake service on 127.0.0.1, with its own user defaults, keychain,
// account store and clock.
struct ServiceHarness {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    FakeSecretStore secrets;
    AuthStore auth{secrets, defaults, QStringLiteral("com.kova.app")};
    ManualClock clock;
    FakeKovaService service;

    ServiceHarness()
    {
        AuthStore::setShared(&auth);
        KovaAPI::setClock(&clock);
        if (!service.listen())
            qFatal("The fake service could not listen");
        KovaAPI::setBaseURL(service.baseUrl());
        KovaAPI::setWebURL(QUrl(QStringLiteral("https://web.example")));
        service.installDefaultRoutes();
    }
    ~ServiceHarness()
    {
        AuthStore::setShared(nullptr);
        KovaAPI::setClock(nullptr);
        KovaAPI::setClientVersion(std::nullopt);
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

// Records the account notifications in the order they are delivered.
struct NotificationLog : QObject {
    QList<Notification> received;
    // What the store's user was when each notification was handled.
    QList<bool> userPresent;
    NotificationLog()
    {
        for (const auto& name : {AuthStore::loginStateDidChange, AuthStore::sessionReplaced})
            NotificationCenter::shared().addObserver(name, this, [this](const Notification& n) {
                received.append(n);
                userPresent.append(AuthStore::shared().user().has_value());
            });
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto& n : received)
            list << n.name;
        return list;
    }
};
