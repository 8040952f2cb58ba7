#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TextFieldClient;

// What an end-to-end run of the real program needs around it, inside the desktop session: the
// fake service as a program of its own, a session token in the keyring, the user defaults of a
// signed-in user who finished setup, a text field in another X client, and the program itself.
class TalvoriSession {
public:
    TalvoriSession();
    ~TalvoriSession();

    // --- the fake service ---
    // Starts it with these routes (the executable's script format) on a free port.
    bool startService(const QJsonArray& routes);
    // A route that answers every POST to path with {"text": text}.
    static QJsonObject textRoute(const QString& path, const QString& text);
    QString serviceUrl() const { return m_serviceUrl; }
    // Every request the service has received so far, in order.
    QList<QJsonObject> requests(const QByteArray& method, const QByteArray& path) const;

    // --- the account and the preferences ---
    bool storeToken(const QString& token);
    // Writes the user defaults: a cached user, setup complete, plus `extra`.
    bool writeDefaults(const QJsonObject& extra = {});

    // --- the other program's text field ---
    bool startTextField();
    QString fieldText();
    bool clearField();
    // Activates the field's window and answers whether it is the active window afterwards.
    bool focusField();
    // The same for any window.
    static bool activate(quint64 window);

    // --- the program ---
    bool startTalvori();
    qint64 talvoriPid() const { return m_talvori ? m_talvori->processId() : 0; }
    // Everything the program has written to its standard output and error so far.
    QString talvoriOutput();
    // Ends the program as the desktop does (SIGTERM). True when it ended by itself with status 0
    // and reported no memory error or leak (a sanitizer build reports them on standard error and
    // ends with another status); otherwise its output is logged. `tookMs`: how long it took to end.
    bool stopTalvori(qint64* tookMs = nullptr);
    // Ends the program at once (SIGKILL), as a crash would.
    bool killTalvori();
    // The program's recordings folder: the one whose lock holds its process id (empty when none).
    static QString recordingsFolder(qint64 pid);
    // The clips in the program's recordings folder now.
    QStringList recordings() const;
    // Waits until the program records: a clip that was not among `before` is being written.
    bool waitForNewRecording(const QStringList& before, int timeoutMs = 10000) const;
    // Waits until a visible window of that exact title exists (the main window stands in for
    // the tray item where there is none, and takes the focus when it appears).
    static bool waitForWindow(const QString& title, int timeoutMs = 20000);

    // --- the user ---
    static bool xdotool(const QStringList& args);
    // The transcribe shortcut of the default key set: Control tapped alone.
    static bool tapControl();
    // A modifier's tap does not count for a while after a combination (the user's, or the program's
    // own paste), and that time ends with no sign to wait for: this lets it pass, with a margin for a
    // loaded machine. Call it after the last combination, before a tap that must count.
    static void waitPastTapSuppression();
    // espeak-ng speaking `words` into the null sink the default source listens to; returns once
    // the speech has been played.
    bool speak(const QString& words);
    // Clicks the program's push button of that accessible name.
    bool clickButton(const QString& name, int timeoutMs = 10000);

    // The whole screen as a PNG in $TALVORI_SCREENSHOT_DIR (when set).
    static void screenshot(const QString& name);

    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_service;
    QString m_serviceUrl;
    QString m_recordPath;
    std::unique_ptr<TextFieldClient> m_field;
    std::unique_ptr<QProcess> m_talvori;
    QString m_talvoriOutput;
};
