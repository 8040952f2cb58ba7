#pragma once

#include "FakeKovaService.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "RecordingUrlOpener.h"
#include "TaskOutcome.h"
#include "platform/Installed.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"
#include "service/ClientUpdatePresenter.h"
#include "service/KovaAPI.h"
#include "service/ServiceConnection.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <exception>
#include <memory>
#include <optional>

// The service client against the fake service on 127.0.0.1, with its own user defaults, keychain,
// account store, clock and a presenter of the forced upgrade that records its alerts. The account
// store is installed as the program's shared one while the harness lives; the client is handed to
// whoever calls the service (api()), the account store and the URL opener to whoever uses them.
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
    std::unique_ptr<ServiceConnection> connection;
    std::unique_ptr<ClientUpdatePresenter> upgrades;
    std::unique_ptr<KovaAPI> client;

    Installed<AuthStore>::Scope authInstalled{auth};

    // keyring false: a desktop without a Secret Service, already when the account store first
    // asks it (set later, the first read may have answered before).
    enum class Keyring { present, absent, locked };
    explicit ServiceHarness(bool keyring = true)
        : ServiceHarness(keyring ? Keyring::present : Keyring::absent)
    {}
    // The keyring's state is the fake's from its construction: the account store asks it at once.
    explicit ServiceHarness(Keyring keyring) : secrets(keyring == Keyring::absent, keyring == Keyring::locked)
    {
        if (!service.listen())
            qFatal("The fake service could not listen");
        connect(service.baseUrl());
        service.installDefaultRoutes();
    }

    // Points the program at another API host (and version) with a new client; the web host stays
    // "https://web.example".
    void connect(const QUrl& address, const QString& version = QStringLiteral("1.0.0"))
    {
        client.reset();
        upgrades.reset();
        connection = std::make_unique<ServiceConnection>(
            clock, address, QUrl(QStringLiteral("https://web.example")), version);
        upgrades =
            std::make_unique<ClientUpdatePresenter>(upgradeAlerts, urlOpener, clock, auth, *connection);
        QObject::connect(upgrades.get(), &ClientUpdatePresenter::quitRequested, upgrades.get(),
                         [this] { ++upgradeQuits; });
        client = std::make_unique<KovaAPI>(auth, *connection, *upgrades);
    }
    // The service client, as the application hands it to its callers.
    KovaAPI& api() { return *client; }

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
    bool signedIn() { return auth.isSignedIn(); }
    // Whether the keyring holds a token once every call of the account store has been made (the
    // store keeps to its memory afterwards).
    bool tokenInKeyringAfterwards()
    {
        auth.closeKeyring(std::chrono::hours(1));
        return secrets.items.contains({QStringLiteral("com.kova.app"), AuthStore::jwtAccount});
    }

    // Runs what the event loop holds now (queued calls, coroutines resumed by a moved clock), so
    // that a check that something did not happen follows the clock, not a guess at real time.
    static void settle()
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Requests of ours that are open: sent and not answered yet, or answered and not yet released.
    // A request sent at all is either open or recorded by the service.
    int openRequests()
    {
        settle();
        return int(connection->network().findChildren<QNetworkReply*>().size());
    }
    // Nothing was sent, and nothing is on its way.
    bool nothingSent() { return openRequests() == 0 && service.requests().isEmpty(); }
};

// The account store's notifications by their names.
inline const QString kLoginStateDidChange = QStringLiteral("KovaAuthStoreLoginStateDidChange");
inline const QString kSessionReplaced = QStringLiteral("KovaAuthStoreSessionReplaced");

// One of the account store's notifications as recorded: its name, sender and details.
struct Notification {
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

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
