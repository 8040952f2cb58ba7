#include "service/SettingsSync.h"

#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Installed.h"
#include "platform/Logging.h"
#include "service/AuthStore.h"
#include "service/KovaAPI.h"
#include "service/KovaAPIError.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <tuple>

namespace {

// The service's member of each of the five: the name the marks store it under.
using V = Settings::SyncedValue;
const QString kEnhancement = Settings::syncedValueName(V::enhancementEnabled);
const QString kTarget = Settings::syncedValueName(V::translateTargetLanguage);
const QString kShowWindow = Settings::syncedValueName(V::showFloatingWindow);
const QString kPosition = Settings::syncedValueName(V::floatingWindowPosition);
const QString kPreview = Settings::syncedValueName(V::previewBeforeInsert);

// Writes "<what> failed: <description>" as logFailure() does, but as information: the service
// out of reach is ordinary here (the next sync tries again), and the terminal stays quiet.
void logMissedSync(const char* what, const std::exception_ptr& error)
{
    qCInfo(lcSettings, "%s failed: %s", what, qPrintable(describeError(error)));
}

// Whether a pull takes the service's `json` for `value`: of the right type, a position one of the five.
bool takenByAPull(V value, const QJsonValue& json)
{
    switch (value) {
    case V::translateTargetLanguage:
        return json.isString();
    case V::floatingWindowPosition:
        return json.isString() && floatingWindowPositionFromRawValue(json.toString()).has_value();
    default:
        return json.isBool();
    }
}

struct PrefsFetch {
    bool ok = false;
    std::optional<QJsonObject> prefs;
};

// A part that is not wanted is not fetched: it comes back as a failed fetch, which leaves it alone.
QCoro::Task<PrefsFetch> fetchPrefs(KovaAPI& api, CancellationToken token, bool wanted = true)
{
    if (!wanted)
        co_return PrefsFetch{};
    try {
        // Awaited apart: GCC 12 mishandles co_await inside a braced initializer.
        auto prefs = co_await api.fetchPreferences(token);
        co_return PrefsFetch{true, std::move(prefs)};
    } catch (...) {
        logMissedSync("Fetching the preferences", std::current_exception());
        co_return PrefsFetch{};
    }
}

QCoro::Task<std::optional<QStringList>> fetchDictionary(KovaAPI& api, CancellationToken token,
                                                        bool wanted = true)
{
    if (!wanted)
        co_return std::nullopt;
    try {
        QStringList words;
        const auto entries = co_await api.fetchDictionary(token);
        for (const auto& entry : entries)
            words.append(entry.word);
        co_return words;
    } catch (...) {
        logMissedSync("Fetching the dictionary", std::current_exception());
        co_return std::nullopt;
    }
}

// The preferences whose local values `record` holds.
Settings::SyncedValues valuesHeldIn(const QJsonObject& record, const Settings& settings)
{
    const QJsonObject local = SettingsSync::collectPrefsBlob(settings);
    Settings::SyncedValues held;
    for (const V value : Settings::syncedValues) {
        const QString member = Settings::syncedValueName(value);
        if (record.value(member) == local.value(member))
            held |= value;
    }
    return held;
}

// What the service is to hold of the preferences: the five with the marked values from here and
// the rest from its record, or the local five for an account without preferences; none after a
// failed fetch, which leaves the account's values alone. The flag: whether that has to be
// uploaded, which is when a marked value is not what the record holds.
std::pair<std::optional<QJsonObject>, bool> prefsToHold(const PrefsFetch& fetched, const Settings& settings,
                                                        Settings::SyncedValues marked)
{
    if (!fetched.ok)
        return {std::nullopt, false};
    if (!fetched.prefs)
        return {SettingsSync::collectPrefsBlob(settings), true};
    QJsonObject outgoing = SettingsSync::outgoingPrefs(*fetched.prefs, settings, marked);
    bool changes = false;
    for (const V value : Settings::syncedValues) {
        const QString member = Settings::syncedValueName(value);
        if (marked.testFlag(value) && fetched.prefs->value(member) != outgoing.value(member))
            changes = true;
    }
    return {std::move(outgoing), changes};
}

// Whether the service refused what was sent for its content: sending it again gets the same answer.
bool refusedForContent(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KovaAPIError& e) {
        return e.kind() == KovaAPIError::Kind::httpError && (e.status() == 400 || e.status() == 422);
    } catch (...) {
        return false;
    }
}

// The same for the word list: the service's list with this computer's unconfirmed changes merged.
std::pair<std::optional<QStringList>, bool> wordsToHold(const std::optional<QStringList>& service,
                                                        const Settings& settings,
                                                        const Settings::UnconfirmedChanges& marks)
{
    if (!service)
        return {std::nullopt, false};
    QStringList merged = SettingsSync::mergedWordList(*service, settings.customDictionary(), marks);
    const bool changes = merged != *service;
    return {std::move(merged), changes};
}

// What was changed here since the local values were `prefs` and `words`, as marks.
Settings::UnconfirmedChanges changesSince(const QJsonObject& prefs, const QStringList& words,
                                          const Settings& settings)
{
    Settings::UnconfirmedChanges changes;
    changes.values = Settings::allSyncedValues() & ~valuesHeldIn(prefs, settings);
    const QStringList now = settings.customDictionary();
    // Each word counted once: a word taken is put in the set it was checked against.
    QSet<QString> had(words.begin(), words.end());
    QSet<QString> has(now.begin(), now.end());
    for (const QString& word : now) {
        if (!had.contains(word)) {
            changes.addedWords << word;
            had.insert(word);
        }
    }
    for (const QString& word : words) {
        if (!has.contains(word)) {
            changes.removedWords << word;
            has.insert(word);
        }
    }
    return changes;
}

// The marks of now with earlier ones that a push may have confirmed since: the service may have
// answered a pull's fetches before that push reached it, so its values for them may be older than
// the local ones. A later change of a word wins over an earlier one.
Settings::UnconfirmedChanges unitedMarks(const Settings::UnconfirmedChanges& earlier,
                                         const Settings::UnconfirmedChanges& now)
{
    Settings::UnconfirmedChanges united = now;
    united.values |= earlier.values;
    for (const QString& word : earlier.addedWords) {
        if (!now.removedWords.contains(word) && !united.addedWords.contains(word))
            united.addedWords << word;
    }
    for (const QString& word : earlier.removedWords) {
        if (!now.addedWords.contains(word) && !united.removedWords.contains(word))
            united.removedWords << word;
    }
    return united;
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
    stopPendingPush();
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
    return m_authStore.readSecret(AuthStore::jwtAccount);
}

QJsonObject SettingsSync::collectPrefsBlob(const Settings& s)
{
    return {{kEnhancement, s.enhancementEnabled()},
            {kTarget, s.translateTargetLanguage()},
            {kShowWindow, s.showFloatingWindow()},
            {kPosition, rawValue(s.floatingWindowPosition())},
            {kPreview, s.previewBeforeInsert()}};
}

void SettingsSync::applyPrefsBlob(const QJsonObject& prefs, Settings& s, Settings::SyncedValues keep)
{
    if (prefs.value(kEnhancement).isBool() && !keep.testFlag(V::enhancementEnabled))
        s.setEnhancementEnabled(prefs.value(kEnhancement).toBool());
    if (prefs.value(kTarget).isString() && !keep.testFlag(V::translateTargetLanguage))
        s.setTranslateTargetLanguage(prefs.value(kTarget).toString());
    if (prefs.value(kShowWindow).isBool() && !keep.testFlag(V::showFloatingWindow))
        s.setShowFloatingWindow(prefs.value(kShowWindow).toBool());
    if (const auto position = floatingWindowPositionFromRawValue(prefs.value(kPosition).toString());
        position && prefs.value(kPosition).isString() && !keep.testFlag(V::floatingWindowPosition))
        s.setFloatingWindowPosition(*position);
    if (prefs.value(kPreview).isBool() && !keep.testFlag(V::previewBeforeInsert))
        s.setPreviewBeforeInsert(prefs.value(kPreview).toBool());
}

QJsonObject SettingsSync::outgoingPrefs(const QJsonObject& service, const Settings& s,
                                        Settings::SyncedValues marked)
{
    QJsonObject outgoing = collectPrefsBlob(s);
    for (const V value : Settings::syncedValues) {
        const QString member = Settings::syncedValueName(value);
        if (!marked.testFlag(value) && takenByAPull(value, service.value(member)))
            outgoing.insert(member, service.value(member));
    }
    return outgoing;
}

QStringList SettingsSync::mergedWordList(const QStringList& service, const QStringList& local,
                                         const Settings::UnconfirmedChanges& marks)
{
    if (service.isEmpty() && !local.isEmpty())
        return local;
    const QSet<QString> removed(marks.removedWords.begin(), marks.removedWords.end());
    QStringList merged;
    QSet<QString> present;
    for (const QString& word : service) {
        if (!removed.contains(word)) {
            merged << word;
            present.insert(word);
        }
    }
    // An addition that finds the list full is left out and stays marked, for when there is room.
    for (const QString& word : marks.addedWords) {
        if (!present.contains(word) && merged.size() < Settings::maxDictionaryWords) {
            merged << word;
            present.insert(word);
        }
    }
    return merged;
}

QCoro::Task<void> SettingsSync::pullFromServer()
{
    // At start-up the keyring may still be answering.
    const std::optional<QString> account = co_await whileAlive(this, m_authStore.secretWhenKnown());
    if (!account)
        co_return;
    // What is marked and what the local values are as the fetches go out.
    const Settings::UnconfirmedChanges marksAtFetch = m_settings.unconfirmed();
    const QJsonObject prefsAtFetch = collectPrefsBlob(m_settings);
    const QStringList wordsAtFetch = m_settings.customDictionary();
    // Both fetches run at once.
    auto prefsTask = fetchPrefs(m_api, CancellationToken::none());
    auto wordsTask = fetchDictionary(m_api, CancellationToken::none());
    const PrefsFetch fetched = co_await whileAlive(this, std::move(prefsTask));
    const std::optional<QStringList> words = co_await whileAlive(this, std::move(wordsTask));
    if (currentAccount() != account)
        co_return; // logged out or another account meanwhile: nothing of this pull applies

    // A value changed here that the service has not confirmed (the quit, a crash or a missing
    // network came before its push) is newer than the service's and stays; every other value is
    // the service's. So is a value marked when the fetches went out or changed since, even when a
    // push has been confirmed meanwhile: the answers may be older than that push. Should the
    // synchronisation go meanwhile, the marks stay for the next start.
    const Settings::UnconfirmedChanges marks =
        unitedMarks(unitedMarks(marksAtFetch, changesSince(prefsAtFetch, wordsAtFetch, m_settings)),
                    m_settings.unconfirmed());
    m_settings.applyRemote([&] {
        if (fetched.prefs)
            applyPrefsBlob(*fetched.prefs, m_settings, marks.values);
        if (words)
            m_settings.setCustomDictionary(mergedWordList(*words, m_settings.customDictionary(), marks));
    });

    // Only an account that answered gets the local values: after a failed fetch the account's
    // values are unknown and must not be overwritten.
    Outgoing outgoing;
    std::tie(outgoing.prefs, outgoing.uploadPrefs) = prefsToHold(fetched, m_settings, marks.values);
    std::tie(outgoing.words, outgoing.uploadWords) = wordsToHold(words, m_settings, marks);
    co_await whileAlive(this, send(std::move(outgoing), CancellationToken::none()));
}

void SettingsSync::scheduleLocalChangePush()
{
    // Signed out: nothing to push, and the change belongs to no account. While the keyring has
    // not answered yet the push is scheduled all the same; it learns the account before it waits.
    if (!currentAccount() && !m_authStore.isKeyringPending()) {
        m_settings.clearUnsyncedChange();
        return;
    }
    stopPendingPush();
    CancellationToken token;
    m_pushToken = token;
    detach(runPush(token), lcSettings, "Pushing the settings");
}

void SettingsSync::cancelPendingPush()
{
    stopPendingPush();
    setRefusal(std::nullopt); // the next account's values are its own
}

void SettingsSync::setRefusal(std::optional<Refusal> refusal)
{
    const bool was = preferencesRefused();
    m_refusal = std::move(refusal);
    if (preferencesRefused() != was)
        Q_EMIT preferencesRefusedChanged(preferencesRefused());
}

void SettingsSync::stopPendingPush()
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
    if (!token.isCancelled() && currentAccount() == account)
        co_await whileAlive(this, pushUnconfirmed(token));
    if (m_pushToken == token)
        m_pushToken.reset();
}

QCoro::Task<void> SettingsSync::pushUnconfirmed(CancellationToken token)
{
    const Settings::UnconfirmedChanges before = m_settings.unconfirmed();
    if (before.isEmpty())
        co_return; // nothing changed here that the service lacks
    // The service's record as it is now, so that what another computer changed meanwhile stays.
    auto prefsTask = fetchPrefs(m_api, token, bool(before.values));
    auto wordsTask = fetchDictionary(m_api, token, before.hasWordChanges());
    const PrefsFetch fetched = co_await whileAlive(this, std::move(prefsTask));
    const std::optional<QStringList> words = co_await whileAlive(this, std::move(wordsTask));
    if (token.isCancelled())
        co_return;

    // The marks and values of now: a change made during the fetch goes too.
    const Settings::UnconfirmedChanges marks = m_settings.unconfirmed();
    Outgoing outgoing;
    std::tie(outgoing.prefs, outgoing.uploadPrefs) = prefsToHold(fetched, m_settings, marks.values);
    std::tie(outgoing.words, outgoing.uploadWords) = wordsToHold(words, m_settings, marks);
    co_await whileAlive(this, send(std::move(outgoing), token));
}

QCoro::Task<void> SettingsSync::send(Outgoing outgoing, CancellationToken token)
{
    // Preferences the service refused, unchanged since, would be refused again: they stay marked
    // and wait for a change. Nothing of them is confirmed.
    const std::optional<QString> account = currentAccount();
    if (outgoing.uploadPrefs && m_refusal && account == m_refusal->account &&
        outgoing.prefs == m_refusal->prefs) {
        outgoing.prefs.reset();
        outgoing.uploadPrefs = false;
    }
    // Both uploads at once.
    std::optional<QCoro::Task<Settled<void>>> prefsUpload;
    std::optional<QCoro::Task<Settled<void>>> wordsUpload;
    if (outgoing.uploadPrefs)
        prefsUpload = settled(m_api.updatePreferences(*outgoing.prefs, token));
    if (outgoing.uploadWords)
        wordsUpload = settled(m_api.replaceDictionary(*outgoing.words, token));
    Settled<void> prefsSent;
    Settled<void> wordsSent;
    if (prefsUpload)
        prefsSent = co_await whileAlive(this, std::move(*prefsUpload));
    if (wordsUpload)
        wordsSent = co_await whileAlive(this, std::move(*wordsUpload));
    // A failed upload needs no more than the log: what it carried stays marked for the next sync.
    // A refusal of the content is a warning, and told, once for these values.
    if (prefsSent.failure && refusedForContent(prefsSent.failure) && account) {
        qCWarning(lcSettings, "The service refused the preferences: %s",
                  qPrintable(describeError(prefsSent.failure)));
        setRefusal(Refusal{*account, *outgoing.prefs});
    } else if (prefsSent.failure) {
        logMissedSync("Pushing the preferences", prefsSent.failure);
    } else if (prefsUpload) {
        setRefusal(std::nullopt);
    }
    if (wordsSent.failure)
        logMissedSync("Pushing the dictionary", wordsSent.failure);
    // What the service holds now is confirmed, as far as the local values still are the ones it
    // holds: a change made while the upload was out stays marked.
    if (outgoing.prefs && !prefsSent.failure)
        m_settings.confirmValues(valuesHeldIn(*outgoing.prefs, m_settings));
    if (outgoing.words && !wordsSent.failure)
        m_settings.confirmWordList(*outgoing.words);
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
    stopPendingPush();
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
        co_await whileAlive(this, pushUnconfirmed(token));
    } catch (...) {
        quit->end();
        throw;
    }
    if (m_pushToken == token)
        m_pushToken.reset();
    quit->end();
}
