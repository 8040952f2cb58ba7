/*
 * Connects to the sound server through a library loaded at run time and keeps the list of its
 * inputs. An attempt runs either on a worker thread started after the first window or on the
 * asking thread in ensureConnected; both go through connectNow and report through
 * finishConnecting, which wakes anyone waiting on m_settled. connectNow loads the library and
 * starts the server's thread once, replaces any earlier context, waits under the loop's lock until
 * the context is ready or fails, then subscribes to source and server events and waits for the
 * first reading of the inputs. Server callbacks run on the server's thread and signal the loop so
 * waiting callers wake; m_mutex guards the connection state, m_inputsMutex the published inputs.
 */
#include "platform/linux/PulseConnection.h"

#include "platform/AfterFirstWindow.h"
#include "platform/Logging.h"
#include "platform/linux/PulseApi.h"
#include "platform/linux/RuntimeLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>

// One reading of the server's inputs: the default input's name, then every source.
struct PulseInputsRefresh {
    PulseConnection* connection;
    // Filled in step, so an index into names is the same input's index into descriptions.
    QStringList names;
    QStringList descriptions;

    static void serverInfo(pa_context*, const pa_server_info* info, void* self)
    {
        auto* refresh = static_cast<PulseInputsRefresh*>(self);
        // Without an answer the default input stays as it was last heard.
        if (!info)
            return;
        // Taken because defaultInputDescription reads the default input from other threads.
        std::lock_guard lock(refresh->connection->m_inputsMutex);
        refresh->connection->m_defaultInput = QByteArray(info->default_source_name);
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int endOfList, void* self)
    {
        auto* refresh = static_cast<PulseInputsRefresh*>(self);
        if (endOfList == 0 && info) {
            // A monitor only hears what the program's outputs play: it is no microphone.
            if (info->monitor_of_sink == PA_INVALID_INDEX) {
                refresh->names.append(QString::fromUtf8(info->name));
                refresh->descriptions.append(QString::fromUtf8(info->description));
            }
            return;
        }
        // The end of the list, or an error (the connection broke): the list as heard so far.
        PulseConnection* connection = refresh->connection;
        connection->publishInputs(std::move(refresh->names), std::move(refresh->descriptions));
        // Counting the answer ends the wait in connectNow, and the signal wakes it.
        ++connection->m_refreshesAnswered;
        connection->m_api->pa_threaded_mainloop_signal(connection->m_mainloop, 0);
        // The refresh was allocated by refreshInputs and is freed here, on its closing callback.
        delete refresh;
    }
};

PulseConnection::PulseConnection(QString libraryFile, QObject* parent)
    : QObject(parent), m_libraryFile(std::move(libraryFile)),
      m_applicationName(QCoreApplication::applicationName().toUtf8())
{
    // Loading the library and reaching the server would compete with the first window.
    AfterFirstWindow::run(this, [this] { connectInBackground(); });
}

PulseConnection::~PulseConnection()
{
    // Joined first so a background connectNow is no longer using the loop or the context torn down
    // below.
    if (m_worker.joinable())
        m_worker.join();
    if (!m_mainloop)
        return;
    {
        Lock lock(*this);
        if (m_context) {
            // The callbacks are removed before disconnecting so none of them reaches this object
            // while it is destroyed.
            m_api->pa_context_set_state_callback(m_context, nullptr, nullptr);
            m_api->pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            m_api->pa_context_disconnect(m_context);
            m_api->pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    // The scoped block above has released the loop's lock; the thread is stopped and freed outside
    // it.
    m_api->pa_threaded_mainloop_stop(m_mainloop);
    m_api->pa_threaded_mainloop_free(m_mainloop);
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : m_connection(connection)
{
    // Uses m_mainloop, so a Lock may only be made once the server's thread exists.
    m_connection.m_api->pa_threaded_mainloop_lock(m_connection.m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    m_connection.m_api->pa_threaded_mainloop_unlock(m_connection.m_mainloop);
}

void PulseConnection::connectInBackground()
{
    std::lock_guard lock(m_mutex);
    // Only the first call starts a worker; later calls, or one after ensureConnected began,
    // return. The thread is kept so the destructor can join it.
    if (m_state != State::notConnected)
        return;
    m_state = State::connecting;
    m_worker = std::thread([this] {
        QString error;
        const bool connected = connectNow(&error);
        finishConnecting(connected, error);
    });
}

bool PulseConnection::ensureConnected(QString* error)
{
    std::unique_lock lock(m_mutex);
    // Waits out an attempt in progress, whether the worker's or another caller's.
    m_settled.wait(lock, [this] { return m_state != State::connecting; });
    // m_lost is set by contextStateChanged; turning connected into failed makes this call connect
    // again.
    if (m_state == State::connected && m_lost)
        m_state = State::failed;
    // A missing library stays missing; a server may have started since.
    if (m_state == State::notConnected || (m_state == State::failed && m_api)) {
        // Marked connecting before unlocking, so other callers wait on m_settled instead of
        // connecting at the same time. Example: the library is absent, m_api stays null, the state
        // stays failed and the call returns false with the library's error.
        m_state = State::connecting;
        lock.unlock();
        QString reason;
        const bool connected = connectNow(&reason);
        finishConnecting(connected, reason);
        lock.lock();
    }
    if (m_state != State::connected && error)
        *error = m_error;
    return m_state == State::connected;
}

void PulseConnection::finishConnecting(bool connected, const QString& error)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = connected ? State::connected : State::failed;
        m_error = error;
    }
    // Notified after the lock is released so woken waiters can take it at once.
    m_settled.notify_all();
}

bool PulseConnection::loadLibrary(QString* error)
{
    // m_api is set only once every function resolved, so a non-null m_api means a complete
    // library.
    if (m_api)
        return true;
    auto api = std::make_unique<PulseApi>();
    RuntimeLibrary library(QStringLiteral("PulseAudio"));
    library.open(m_libraryFile);
#define TALVORI_PULSE_RESOLVE(name) library.resolve(api->name, #name);
    TALVORI_PULSE_FUNCTIONS(TALVORI_PULSE_RESOLVE)
#undef TALVORI_PULSE_RESOLVE
    if (!library.ok()) {
        *error = library.error();
        return false;
    }
    m_api = std::move(api);
    return true;
}

bool PulseConnection::connectNow(QString* error)
{
    QElapsedTimer timer;
    timer.start();
    if (!loadLibrary(error)) {
        qCWarning(lcAudio, "%s", qPrintable(*error));
        return false;
    }
    // The server's thread is made once and kept across reconnections.
    if (!m_mainloop) {
        m_mainloop = m_api->pa_threaded_mainloop_new();
        if (!m_mainloop || m_api->pa_threaded_mainloop_start(m_mainloop) < 0) {
            if (m_mainloop)
                m_api->pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
            *error = QStringLiteral("The sound server's thread could not be started.");
            return false;
        }
    }
    // pa_threaded_mainloop_wait needs this lock held; it releases it while waiting.
    Lock lock(*this);
    if (m_context) {
        // The connection that broke; streams still open on it hold it until they close.
        m_api->pa_context_set_state_callback(m_context, nullptr, nullptr);
        m_api->pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        m_api->pa_context_disconnect(m_context);
        m_api->pa_context_unref(m_context);
    }
    // Cleared before the new context exists so the broken one's flag does not force another
    // reconnection; the new context's callback sets it again if it fails.
    m_lost = false;
    m_context =
        m_api->pa_context_new(m_api->pa_threaded_mainloop_get_api(m_mainloop),
                              m_applicationName.isEmpty() ? "Talvori" : m_applicationName.constData());
    m_api->pa_context_set_state_callback(m_context, &PulseConnection::contextStateChanged, this);
    if (m_api->pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
        // Each state change signals the loop; the wait ends on READY or on any failed state. When
        // pa_context_connect itself fails the loop is skipped and the check below reports it.
        for (;;) {
            const pa_context_state_t state = m_api->pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                break;
            m_api->pa_threaded_mainloop_wait(m_mainloop);
        }
    }
    if (m_api->pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        *error = QStringLiteral("The sound server could not be reached: %1")
                     .arg(QString::fromUtf8(m_api->pa_strerror(m_api->pa_context_errno(m_context))));
        qCWarning(lcAudio, "%s", qPrintable(*error));
        m_api->pa_context_set_state_callback(m_context, nullptr, nullptr);
        // The state callback is removed before the unref so a dead context cannot mark the
        // connection lost.
        m_api->pa_context_unref(m_context);
        m_context = nullptr;
        // Empty lists make hasInput false until a connection succeeds.
        publishInputs({}, {});
        return false;
    }
    // Inputs come and go (a headset plugged in); the server says so and the list is read again.
    m_api->pa_context_set_subscribe_callback(
        m_context,
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
            static_cast<PulseConnection*>(self)->refreshInputs();
        },
        this);
    if (pa_operation* subscribed = m_api->pa_context_subscribe(
            m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        m_api->pa_operation_unref(subscribed);
    refreshInputs();
    // Waits for the first reading so hasInput answers from the current list once this returns; the
    // wait also ends if the context goes bad.
    const int asked = m_refreshesAsked;
    while (m_refreshesAnswered < asked && PA_CONTEXT_IS_GOOD(m_api->pa_context_get_state(m_context)))
        m_api->pa_threaded_mainloop_wait(m_mainloop);
    qCInfo(lcAudio, "Connected to the sound server in %lld ms", static_cast<long long>(timer.elapsed()));
    return true;
}

void PulseConnection::refreshInputs()
{
    // Under the lock of the server's thread (its callbacks hold it).
    ++m_refreshesAsked;
    auto* refresh = new PulseInputsRefresh{this, {}, {}};
    if (pa_operation* info =
            m_api->pa_context_get_server_info(m_context, &PulseInputsRefresh::serverInfo, refresh))
        m_api->pa_operation_unref(info);
    pa_operation* list =
        m_api->pa_context_get_source_info_list(m_context, &PulseInputsRefresh::sourceInfo, refresh);
    if (list) {
        m_api->pa_operation_unref(list);
    } else {
        ++m_refreshesAnswered;
        delete refresh;
    }
}

void PulseConnection::publishInputs(QStringList names, QStringList descriptions)
{
    bool changed = false;
    {
        std::lock_guard lock(m_inputsMutex);
        // Only names are compared: the same names in the same order emit nothing, even if a
        // description changed.
        changed = names != m_inputNames;
        m_inputNames = std::move(names);
        m_inputDescriptions = std::move(descriptions);
    }
    if (changed)
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT inputsChanged(); }, Qt::QueuedConnection);
}

void PulseConnection::contextStateChanged(pa_context* context, void* self)
{
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = connection->m_api->pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        // The server went away (or never answered): no inputs until a connection is made again.
        connection->m_lost = true;
        connection->publishInputs({}, {});
    }
    // Signals on every change, not only failures, so connectNow's wait loop sees READY as well.
    connection->m_api->pa_threaded_mainloop_signal(connection->m_mainloop, 0);
}

bool PulseConnection::hasInput() const
{
    std::lock_guard lock(m_inputsMutex);
    return !m_inputNames.isEmpty();
}

QString PulseConnection::defaultInputDescription() const
{
    std::lock_guard lock(m_inputsMutex);
    const qsizetype index = m_inputNames.indexOf(QString::fromUtf8(m_defaultInput));
    // When the default input is not among the listed inputs (a monitor, or not yet heard), the
    // first description stands in; an empty list gives an empty string.
    if (index >= 0)
        return m_inputDescriptions.at(index);
    return m_inputDescriptions.value(0);
}
