#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

struct Notification {
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

// In-process notifications by name, for the facts that have no owning object to signal them
// ("kova.flowCompleted", "kova.chatOpened"). Every observer is tied to a context object and is
// forgotten when the context is destroyed.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The one installed by the application (or a test).
    static NotificationCenter& shared();

    // A direct observer runs inside post() when posted on the context's thread. A queued one
    // runs on the context's thread after the poster's whole sequence has finished.
    void addObserver(const QString& name, QObject* context, Handler handler,
                     Qt::ConnectionType type = Qt::DirectConnection);
    void removeObservers(QObject* context);
    void removeObservers(QObject* context, const QString& name);

    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Observer {
        quint64 id;
        QString name;
        QPointer<QObject> context;
        Handler handler;
        Qt::ConnectionType type;
    };
    std::mutex m_mutex;
    std::vector<Observer> m_observers;
    quint64 m_nextId = 1;
};
