/*
 * Keeps named observers, each with an id, a context and a connection type, in a mutex-guarded
 * list. addObserver() ties removal to the context's destruction. post() delivers to each matching
 * observer either inside the call or queued onto the context's thread.
 */
#include "platform/NotificationCenter.h"

#include "platform/Installed.h"

#include <QThread>
#include <algorithm>

NotificationCenter& NotificationCenter::shared()
{
    return Installed<NotificationCenter>::get();
}

void NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler,
                                     Qt::ConnectionType type)
{
    Q_ASSERT(context);
    quint64 id;
    {
        std::lock_guard lock(m_mutex);
        // Ids start at 1 and grow, and identify an entry after it has been copied out of the list.
        id = m_nextId++;
        m_observers.push_back({id, name, context, std::move(handler), type});
    }
    QObject::connect(context, &QObject::destroyed, context, [this, id] {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_observers, [id](const Observer& o) { return o.id == id; });
    });
}

void NotificationCenter::removeObservers(QObject* context)
{
    std::lock_guard lock(m_mutex);
    // Entries whose context is already gone are purged too, whatever context is asked for.
    std::erase_if(m_observers, [context](const Observer& o) { return o.context == context || !o.context; });
}

void NotificationCenter::removeObservers(QObject* context, const QString& name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers,
                  [&](const Observer& o) { return (o.context == context && o.name == name) || !o.context; });
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo)
{
    // Matches are copied under the lock and called after it is released, so a handler may add,
    // remove or post without blocking on the non-recursive mutex.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& o : m_observers)
            if (o.name == name && o.context)
                matching.push_back(o);
    }
    const Notification note{name, object, userInfo};
    for (const auto& o : matching) {
        QObject* context = o.context.data();
        if (!context)
            continue;
        // Only DirectConnection, or AutoConnection on the context's own thread, calls inline; an
        // AutoConnection observer living on a worker thread and posted from the main thread is
        // queued.
        const bool direct = o.type == Qt::DirectConnection ||
                            (o.type == Qt::AutoConnection && context->thread() == QThread::currentThread());
        if (direct) {
            o.handler(note);
        } else {
            QMetaObject::invokeMethod(
                context,
                [this, id = o.id, handler = o.handler, note] {
                    // The observer may have been removed while the call was queued.
                    {
                        std::lock_guard lock(m_mutex);
                        if (std::none_of(m_observers.begin(), m_observers.end(),
                                         [id](const Observer& o) { return o.id == id; }))
                            return;
                    }
                    handler(note);
                },
                Qt::QueuedConnection);
        }
    }
}
