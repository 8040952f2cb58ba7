#include "service/SettingsSync.h"

#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Installed.h"
#include "platform/Logging.h"
#include "service/AuthStore.h"
#include "service/KovaAPI.h"

#include <QEventLoop>
#include <QPointer>

namespace {

const QString kEnhancement = QStringLiteral("enhancementEnabled");
const QString kTarget = QStringLiteral("translateTargetLanguage");
const QString kShowWindow = QStringLiteral("showFloatingWindow");
const QString kPosition = QStringLiteral("floatingWindowPosition");
const QString kPreview = QStringLiteral("previewBeforeInsert");

// Writes "<what> failed: <description>" as logFailure() does, but as information: the service
// out of reach is ordinary here (the next sync tries again), and the terminal stays quiet.
void logMissedSync(const char* what, const std::exception_ptr& error)
{
    qCInfo(lcSettings, "%s failed: %s", what, qPrintable(describeError(error)));
}

// Runs a request whose failure needs no more than the log; false when it failed.
template <typename T> QCoro::Task<bool> succeeded(QCoro::Task<T> task, const char* what)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        logMissedSync(what, std::current_exception());
        co_return false;
    }
}

struct PrefsFetch {
    bool ok = false;
    std::optional<QJsonObject> prefs;
};

QCoro::Task<PrefsFetch> fetchPrefs(KovaAPI& api)
{
    try {
        // Awaited apart: GCC 12 mishandles co_await inside a braced initializer.
        auto prefs = co_await api.fetchPreferences();
        co_return PrefsFetch{true, std::move(prefs)};
    } catch (...) {
        logMissedSync("Fetching the preferences", std::current_exception());
        co_return PrefsFetch{};
    }
}

QCoro::Task<std::optional<QStringList>> fetchDictionary(KovaAPI& api)
{
    try {
        QStringList words;
        const auto entries = co_await api.fetchDictionary();
        for (const auto& entry : entries)
            words.append(entry.word);
        co_return words;
    } catch (...) {
        logMissedSync("Fetching the dictionary", std::current_exception());
        co_return std::nullopt;
    }
}

} // namespace

struct SettingsSync::QuitPush {
    CancellationToken token;
    bool ended = false; // confirmed, failed or past the limit
    QPointer<QEventLoop> loop;
    std::unique_ptr<Timer> limit;

    void end()
    {
        ended = true;
        if (loop)
            loop->quit();
    }
};

SettingsSync::SettingsSync(Settings& settings, Clock& clock, KovaAPI& api, AuthStore& authStore,
                           QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_api(api), m_authStore(authStore)
{
    if (m_settings.hasUnsyncedChange())
        detach(dropMarkWhenSignedOut(), lcSettings, "Checking the unsent preferences");
}

SettingsSync::~SettingsSync()
{
    cancelPendingPush();
    if (m_quitPush)
        m_quitPush->token.cancel();
}

QCoro::Task<void> SettingsSync::dropMarkWhenSignedOut()
{
    const std::optional<QString> account = co_await whileAlive(this, m_authStore.secretWhenKnown());
    if (!account && !m_authStore.isKeyringPending())
        m_settings.clearUnsyncedChange();
}

SettingsSync& SettingsSync::shared()
{
    return Installed<SettingsSync>::get();
}

std::optional<QString> SettingsSync::currentAccount() const
{
    return m_authStore.keychainReadString(AuthStore::jwtAccount);
}

QJsonObject SettingsSync::collectPrefsBlob(const Settings& s)
{
    return {{kEnhancement, s.enhancementEnabled()},
            {kTarget, s.translateTargetLanguage()},
            {kShowWindow, s.showFloatingWindow()},
            {kPosition, rawValue(s.floatingWindowPosition())},
            {kPreview, s.previewBeforeInsert()}};
}

void SettingsSync::applyPrefsBlob(const QJsonObject& prefs, Settings& s)
{
    if (prefs.value(kEnhancement).isBool())
        s.setEnhancementEnabled(prefs.value(kEnhancement).toBool());
    if (prefs.value(kTarget).isString())
        s.setTranslateTargetLanguage(prefs.value(kTarget).toString());
    if (prefs.value(kShowWindow).isBool())
        s.setShowFloatingWindow(prefs.value(kShowWindow).toBool());
    if (const auto position = floatingWindowPositionFromRawValue(prefs.value(kPosition).toString());
        position && prefs.value(kPosition).isString())
        s.setFloatingWindowPosition(*position);
    if (prefs.value(kPreview).isBool())
        s.setPreviewBeforeInsert(prefs.value(kPreview).toBool());
}

QCoro::Task<void> SettingsSync::pullFromServer()
{
    // At start-up the keyring may still be answering.
    const std::optional<QString> account = co_await whileAlive(this, m_authStore.secretWhenKnown());
    if (!account)
        co_return;
    // Both fetches run at once.
    auto prefsTask = fetchPrefs(m_api);
    auto wordsTask = fetchDictionary(m_api);
    const PrefsFetch fetched = co_await whileAlive(this, std::move(prefsTask));
    const std::optional<QStringList> words = co_await whileAlive(this, std::move(wordsTask));
    if (currentAccount() != account)
        co_return; // logged out or another account meanwhile: nothing of this pull applies

    // A local change the service has not confirmed (the quit or a crash came before its push) is
    // newer than what the service holds: it is sent rather than overwritten. A push already
    // waiting sends it. Should the synchronisation go meanwhile, the mark stays for the next start.
    if (m_settings.hasUnsyncedChange()) {
        if (hasPendingPush())
            co_return;
        CancellationToken token;
        m_pushToken = token;
        co_await whileAlive(this, upload(token));
        co_return;
    }

    bool uploadWords = false;
    m_settings.applyRemote([&] {
        if (fetched.prefs)
            applyPrefsBlob(*fetched.prefs, m_settings);
        if (!words)
            return;
        if (!words->isEmpty() || m_settings.customDictionary().isEmpty())
            m_settings.setCustomDictionary(*words);
        else
            uploadWords = true; // an empty list on the service never wipes a local one
    });

    // Only an account that answered without preferences gets the local ones; after a failed
    // fetch the account's values are unknown and must not be overwritten.
    if (fetched.ok && !fetched.prefs) {
        co_await whileAlive(this, succeeded(m_api.updatePreferences(collectPrefsBlob(m_settings)),
                                            "Pushing the preferences"));
        if (currentAccount() != account)
            co_return;
    }
    if (uploadWords)
        co_await whileAlive(this, succeeded(m_api.replaceDictionary(m_settings.customDictionary()),
                                            "Pushing the dictionary"));
}

void SettingsSync::scheduleLocalChangePush()
{
    // Signed out: nothing to push, and the change belongs to no account. While the keyring has
    // not answered yet the push is scheduled all the same; it learns the account before it waits.
    if (!currentAccount() && !m_authStore.isKeyringPending()) {
        m_settings.clearUnsyncedChange();
        return;
    }
    cancelPendingPush();
    CancellationToken token;
    m_pushToken = token;
    detach(runPush(token), lcSettings, "Pushing the settings");
}

void SettingsSync::cancelPendingPush()
{
    if (m_pushToken) {
        m_pushToken->cancel();
        m_pushToken.reset();
    }
}

QCoro::Task<void> SettingsSync::runPush(CancellationToken token)
{
    // A cancelled wait (the program is ending, or a newer push) ends the task here.
    const std::optional<QString> account = co_await whileAlive(this, m_authStore.secretWhenKnown());
    if (!account || token.isCancelled()) {
        if (m_pushToken == token)
            m_pushToken.reset();
        if (!account && !token.isCancelled())
            m_settings.clearUnsyncedChange(); // nobody is signed in after all
        co_return;
    }
    co_await whileAlive(this, cancellableSleep(m_clock, debounce, token));
    if (token.isCancelled() || currentAccount() != account)
        co_return;
    co_await whileAlive(this, upload(token));
}

QCoro::Task<bool> SettingsSync::upload(CancellationToken token)
{
    // The values current now, both uploads at once.
    const quint64 serial = m_settings.localChangeSerial();
    auto prefs =
        succeeded(m_api.updatePreferences(collectPrefsBlob(m_settings), token), "Pushing the preferences");
    auto words =
        succeeded(m_api.replaceDictionary(m_settings.customDictionary(), token), "Pushing the dictionary");
    const bool prefsSent = co_await whileAlive(this, std::move(prefs));
    const bool wordsSent = co_await whileAlive(this, std::move(words));
    const bool confirmed = prefsSent && wordsSent;
    if (confirmed)
        m_settings.markSynced(serial);
    if (m_pushToken == token)
        m_pushToken.reset();
    co_return confirmed;
}

void SettingsSync::beginQuitPush()
{
    if (!m_settings.hasUnsyncedChange() || m_quitPush)
        return;
    if (!currentAccount()) {
        if (!m_authStore.isKeyringPending())
            m_settings.clearUnsyncedChange();
        return; // without a known account the mark waits for the next start
    }
    // Whatever stage a pending push is at, this one sends the same values now.
    cancelPendingPush();
    auto quit = std::make_shared<QuitPush>();
    m_quitPush = quit;
    m_pushToken = quit->token;
    quit->limit = m_clock.singleShot(quitPushLimit, this, [weak = std::weak_ptr<QuitPush>(quit)] {
        if (const auto q = weak.lock())
            q->end();
    });
    detach(runQuitPush(quit->token, quit), lcSettings, "Pushing the settings at quit");
}

void SettingsSync::finishQuitPush()
{
    const std::shared_ptr<QuitPush> quit = std::move(m_quitPush);
    if (!quit)
        return;
    if (!quit->ended) {
        // Replies keep arriving while this loop runs; nothing else of the program is waiting.
        QEventLoop loop;
        quit->loop = &loop;
        loop.exec();
    }
    quit->limit.reset();
    // At the limit the requests are aborted; the mark stays for the next start.
    quit->token.cancel();
}

QCoro::Task<void> SettingsSync::runQuitPush(CancellationToken token, std::shared_ptr<QuitPush> quit)
{
    // The quit's wait ends however the push does; `quit` is its own, not the synchronisation's.
    try {
        co_await whileAlive(this, upload(token));
    } catch (...) {
        quit->end();
        throw;
    }
    quit->end();
}
