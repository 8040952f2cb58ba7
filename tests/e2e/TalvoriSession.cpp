/*
 * Runs one end-to-end session. It starts a fake service process from a JSON route script, starts
 * the program pointed at that service through environment variables, and can start a text field
 * client to type into. Everything is driven through xdotool, AT-SPI and audio command-line tools.
 * startService() must run before startTalvori(), which passes m_serviceUrl to the program. The
 * requests the service saw are read back from its JSON-lines record file, and recordings are found
 * in the temp folder whose .lock holds the program's pid.
 */
#include "TalvoriSession.h"

#include "Accessible.h"
#include "TextFieldClient.h"
#include "foundation/HotkeyManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

namespace {
QString buildDir()
{
    // Tests get it from CTest; the benchmarks live one folder below it.
    const QString dir = qEnvironmentVariable("TALVORI_BUILD_DIR");
    // Without the variable, the parent of the running binary's folder is used as the build folder.
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..") : dir;
}

void stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    // terminate() gets five seconds; if the process is still running, kill() gets two more. The
    // process object is dropped either way.
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}
} // namespace

TalvoriSession::TalvoriSession() = default;

TalvoriSession::~TalvoriSession()
{
    // The program is stopped first, then the field client is dropped, then the service is stopped.
    stop(m_talvori);
    m_field.reset();
    stop(m_service);
}

QJsonObject TalvoriSession::textRoute(const QString& path, const QString& text)
{
    // For example, textRoute("/x", "hi") gives {"method":"POST","path":"/x","json":{"text":"hi"}}.
    return QJsonObject{{"method", "POST"}, {"path", path}, {"json", QJsonObject{{"text", text}}}};
}

bool TalvoriSession::startService(const QJsonArray& routes)
{
    // Both files live in m_dir and are overwritten on each call.
    const QString script = m_dir.filePath(QStringLiteral("script.json"));
    m_recordPath = m_dir.filePath(QStringLiteral("requests.jsonl"));
    QFile file(script);
    // Writing zero bytes counts as a failure, just like failing to open the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(QJsonObject{{"routes", routes}}).toJson()) <= 0)
        return false;
    file.close();
    m_service = std::make_unique<QProcess>();
    // Only the service's standard error is forwarded, so standard output stays readable for the
    // port line.
    m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service->start(buildDir() + QStringLiteral("/tests/support/fake_kova_service"),
                     {QStringLiteral("--script"), script, QStringLiteral("--requests-file"), m_recordPath});
    // It prints its port alone on the first line.
    if (!m_service->waitForStarted(10000) ||
        !QTest::qWaitFor([this] { return m_service->canReadLine(); }, 10000))
        return false;
    // toInt() gives 0 for anything that is not a number, and the check below catches that.
    const int port = m_service->readLine().trimmed().toInt();
    if (port <= 0)
        return false;
    m_serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    return true;
}

QList<QJsonObject> TalvoriSession::requests(const QByteArray& method, const QByteArray& path) const
{
    QList<QJsonObject> found;
    QFile file(m_recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    // Each line is one JSON record, and a blank or unreadable line becomes an empty object that
    // matches nothing. The query is cut from the target before comparing, so
    // /api/me/usage?limit=50 matches the path /api/me/usage.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        const QString target = request.value(QStringLiteral("target")).toString();
        if (request.value(QStringLiteral("method")).toString() == QLatin1String(method) &&
            target.section(QLatin1Char('?'), 0, 0) == QLatin1String(path))
            found << request;
    }
    return found;
}

bool TalvoriSession::storeToken(const QString& token)
{
    QProcess store;
    // secret-tool reads the secret from standard input; closing the write channel ends that input
    // so the tool can finish.
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=x"), QStringLiteral("service"),
                 QStringLiteral("com.kova.app"), QStringLiteral("account"), QStringLiteral("jwt")});
    if (!store.waitForStarted())
        return false;
    store.write(token.toUtf8());
    store.closeWriteChannel();
    return store.waitForFinished(10000) && store.exitCode() == 0;
}

bool TalvoriSession::writeDefaults(const QJsonObject& extra)
{
    const QJsonObject user{{"id", "user-e2e"}, {"phone", "13800138000"}};
    // Keys in extra are inserted after the defaults and replace any default with the same name.
    QJsonObject defaults{
        {"has_completed_setup", true},
        {"keyboard_type", "windows"},
        // The account record is kept as bytes of JSON.
        {"kova_cached_user",
         QJsonObject{
             {"$bytes", QString::fromLatin1(QJsonDocument(user).toJson(QJsonDocument::Compact).toBase64())}}},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        defaults.insert(it.key(), it.value());
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Talvori/Talvori.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(defaults).toJson()) > 0;
}

bool TalvoriSession::startTextField()
{
    m_field = std::make_unique<TextFieldClient>();
    return m_field->start();
}

QString TalvoriSession::fieldText()
{
    return m_field->text();
}

bool TalvoriSession::clearField()
{
    return m_field->ask("clear") == "OK";
}

bool TalvoriSession::focusField()
{
    return activate(m_field->window);
}

bool TalvoriSession::activate(quint64 window)
{
    // The window manager may still be busy with a window that just appeared: ask until it holds.
    return QTest::qWaitFor(
        [window] {
            // Each try asks the window manager to activate the window and then reads back the
            // active window id. The tries repeat for up to ten seconds until the two ids agree.
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
            QProcess active;
            active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
            return active.waitForFinished(5000) &&
                   active.readAllStandardOutput().trimmed().toULongLong() == window;
        },
        10000);
}

bool TalvoriSession::waitForWindow(const QString& title, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            QProcess search;
            // The title is anchored with ^ and $ because xdotool treats --name as a pattern; only
            // an exact, visible title match counts.
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QLatin1Char('^') + title + QLatin1Char('$')});
            return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
        },
        timeoutMs);
}

bool TalvoriSession::startTalvori()
{
    m_talvori = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The API and web URLs both point at the fake service started earlier.
    env.insert(QStringLiteral("TALVORI_API_URL"), m_serviceUrl);
    env.insert(QStringLiteral("TALVORI_WEB_URL"), m_serviceUrl);
    m_talvori->setProcessEnvironment(env);
    // Merged channels let talvoriOutput() collect standard output and standard error as one
    // stream.
    m_talvori->setProcessChannelMode(QProcess::MergedChannels);
    m_talvori->start(buildDir() + QStringLiteral("/src/talvori"), {});
    return m_talvori->waitForStarted(10000);
}

QString TalvoriSession::talvoriOutput()
{
    // readAll() drains the process buffer, so each read is appended. The collected text lasts
    // until stopTalvori() or killTalvori() clears it.
    if (m_talvori)
        m_talvoriOutput += QString::fromUtf8(m_talvori->readAll());
    return m_talvoriOutput;
}

bool TalvoriSession::stopTalvori(qint64* tookMs)
{
    if (!m_talvori)
        return true;
    QElapsedTimer took;
    took.start();
    m_talvori->terminate();
    // A sanitizer build looks for leaks at exit, which takes a while.
    const bool ended = m_talvori->waitForFinished(60000);
    if (tookMs)
        *tookMs = took.elapsed();
    // A clean end needs a normal exit with code 0 within the wait.
    const bool clean = ended && m_talvori->exitStatus() == QProcess::NormalExit && m_talvori->exitCode() == 0;
    const QString output = talvoriOutput();
    stop(m_talvori);
    m_talvoriOutput.clear();
    // Sanitizer reports in the output fail the stop even when the exit code is 0.
    const bool findings = output.contains(QLatin1String("ERROR: AddressSanitizer")) ||
                          output.contains(QLatin1String("ERROR: LeakSanitizer")) ||
                          output.contains(QLatin1String("runtime error:"));
    if (clean && !findings)
        return true;
    qWarning("The program did not end cleanly (%s):\n%s", ended ? "ended" : "still running",
             qPrintable(output));
    return false;
}

bool TalvoriSession::killTalvori()
{
    if (!m_talvori)
        return false;
    m_talvori->kill();
    const bool ended = m_talvori->waitForFinished(10000);
    // The remaining output is drained before the process is dropped, and the text is then cleared.
    talvoriOutput();
    m_talvori.reset();
    m_talvoriOutput.clear();
    return ended;
}

QString TalvoriSession::recordingsFolder(qint64 pid)
{
    const QDir temp(QDir::tempPath());
    for (const QString& name : temp.entryList({QStringLiteral("talvori-clips-*")}, QDir::Dirs)) {
        QFile lock(temp.filePath(name + QStringLiteral("/.lock")));
        // The lock must hold exactly the pid digits: for pid 4321 the contents must be 4321, with
        // no newline.
        if (lock.open(QIODevice::ReadOnly) && lock.readAll() == QByteArray::number(pid))
            return temp.filePath(name);
    }
    return QString();
}

QStringList TalvoriSession::recordings() const
{
    const QString folder = recordingsFolder(talvoriPid());
    return folder.isEmpty() ? QStringList() : QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files);
}

bool TalvoriSession::waitForNewRecording(const QStringList& before, int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            const QStringList now = recordings();
            // True once any clip that was not in before appears; clips that disappear do not
            // count.
            return std::any_of(now.begin(), now.end(),
                               [&](const QString& clip) { return !before.contains(clip); });
        },
        timeoutMs);
}

void TalvoriSession::screenshot(const QString& name)
{
    const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    // Screenshots are taken only when TALVORI_SCREENSHOT_DIR is set and a primary screen exists.
    if (dir.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    QDir().mkpath(dir);
    // Window id 0 grabs the whole screen.
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/e2e-") + name +
                                                         QStringLiteral(".png"));
}

bool TalvoriSession::xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

bool TalvoriSession::tapControl()
{
    return xdotool({QStringLiteral("key"), QStringLiteral("Control_L")});
}

void TalvoriSession::waitPastTapSuppression()
{
    // The time itself is the point (a tap is ignored for a while after a combination): a fixed wait.
    QTest::qWait(int((HotkeyManager::tapSuppressionWindow + std::chrono::milliseconds(200)).count()));
}

bool TalvoriSession::speak(const QString& words)
{
    const QString wav = m_dir.filePath(QStringLiteral("speech.wav"));
    // espeak-ng writes the words to speech.wav, and paplay then plays that file to the device
    // named vsink.
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, words}) != 0)
        return false;
    return QProcess::execute(QStringLiteral("paplay"),
                             {QStringLiteral("-d"), QStringLiteral("vsink"), wav}) == 0;
}

bool TalvoriSession::clickButton(const QString& name, int timeoutMs)
{
    std::optional<QRect> where;
    // The first wait only needs the button to exist; it must be found within timeoutMs.
    if (!QTest::qWaitFor(
            [&] { return (where = Accessible::find(QStringLiteral("talvori"), name)).has_value(); },
            timeoutMs))
        return false;
    // The panel may still be moving into place: wait until the button stays put.
    QRect previous;
    // The result of this wait is ignored: if the button keeps moving until timeoutMs, it is
    // clicked where it was last seen.
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            // Stays put: the same place a quarter of a second apart, so each look is a fixed wait.
            QTest::qWait(250);
            // previous holds the last position, and where moves to the new position only when the
            // button is found again.
            previous = *where;
            const auto now = Accessible::find(QStringLiteral("talvori"), name);
            if (now)
                where = now;
            return now && *now == previous;
        },
        timeoutMs);
    const QPoint centre = where->center();
    screenshot(QStringLiteral("before-click-") + name);
    // One xdotool call moves the pointer to the button's centre and clicks mouse button 1.
    return xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}
