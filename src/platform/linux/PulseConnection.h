#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct PulseApi;
struct pa_context;
struct pa_threaded_mainloop;

// The program's one connection to the PulseAudio (or PipeWire) sound server, through libpulse
// opened at run time, with its own thread for the server's replies. Made once the first window is
// on screen (on a worker thread) or at the first question before then, and kept: a recording then
// only opens its stream. At rest it holds no stream, so the desktop shows no microphone in use.
// It follows the inputs the server has (sources other than the monitors of outputs).
class PulseConnection : public QObject {
    Q_OBJECT
public:
    // The library file; tests name a missing one.
    explicit PulseConnection(QString libraryFile = QStringLiteral("libpulse.so.0"),
                             QObject* parent = nullptr);
    ~PulseConnection() override;

    // Starts connecting on a worker thread and returns at once; does nothing once started.
    void connectInBackground();
    // Connects on this thread when nobody has, waits for a connection being made, or makes it
    // again when the server went away. False when the library or the server is missing; then
    // `error` says why.
    bool ensureConnected(QString* error = nullptr);
    // Whether the server has an input other than a monitor, as last heard.
    bool hasInput() const;
    // The description of the default input, for errors ("Built-in Audio Analog Stereo").
    QString defaultInputDescription() const;

    // Valid once connected. Calls take the lock of the server's thread (Lock).
    const PulseApi* api() const { return m_api.get(); }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

    // Holds the lock of the server's thread for its scope.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const PulseConnection& m_connection;
    };

Q_SIGNALS:
    // An input was added or removed, or the server went away (on the connection's thread).
    void inputsChanged();

private:
    enum class State { notConnected, connecting, connected, failed };
    bool connectNow(QString* error);
    bool loadLibrary(QString* error);
    void finishConnecting(bool connected, const QString& error);
    void refreshInputs();
    void publishInputs(QStringList names, QStringList descriptions);

    static void contextStateChanged(pa_context* context, void* self);

    const QString m_libraryFile;
    const QByteArray m_applicationName;

    mutable std::mutex m_mutex;
    std::condition_variable m_settled;
    State m_state = State::notConnected;
    QString m_error;
    std::thread m_worker;
    // Set on the server's thread when the connection breaks; the next question connects again.
    std::atomic<bool> m_lost = false;

    std::unique_ptr<PulseApi> m_api;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    // Under the server thread's lock: refreshes of the inputs asked for and answered.
    int m_refreshesAsked = 0;
    int m_refreshesAnswered = 0;

    mutable std::mutex m_inputsMutex;
    QStringList m_inputNames;
    QStringList m_inputDescriptions;
    QByteArray m_defaultInput;

    friend struct PulseInputsRefresh;
};
