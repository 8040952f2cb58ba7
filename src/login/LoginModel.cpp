/*
 * Holds the login window's state and runs its two requests as detached coroutines. Each setter
 * stores one field and emits its own signal and then changed, so a view can re-read everything in
 * one slot. submitPhone and submitCode set busy and start requestCode or verify. Once the service
 * answers, these set the step, the error or the countdown, and clear busy one event later. The
 * countdown is a deadline on the monotonic clock, with a single-shot timer re-armed for each
 * whole-second boundary while the window is on screen.
 */
#include "login/LoginModel.h"

#include "foundation/L10n.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/AuthStore.h"
#include "service/KovaAPI.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr int cooldownSeconds = 60;

} // namespace

LoginModel::LoginModel(Clock& clock, KovaAPI& api, AuthStore& authStore, QObject* parent)
    : QObject(parent), m_clock(clock), m_api(api), m_authStore(authStore),
      m_cooldownTimer(clock.createTimer())
{
    // Single shot: each tick works out the delay to the next second boundary and starts the timer
    // again itself.
    m_cooldownTimer->setSingleShot(true);
    connect(m_cooldownTimer.get(), &Timer::timeout, this, &LoginModel::onCooldownTick);
}

LoginModel::~LoginModel() = default;

// --- state -----------------------------------------------------------------------------------

void LoginModel::setPhone(const QString& entered)
{
    // Normalised before the comparison, so typing a character that phoneDigits drops changes
    // nothing and emits nothing.
    const QString phone = phoneDigits(entered);
    if (m_phone == phone)
        return;
    m_phone = phone;
    Q_EMIT phoneChanged();
    Q_EMIT changed();
}

void LoginModel::setCode(const QString& code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
    Q_EMIT changed();
}

void LoginModel::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT changed();
}

void LoginModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
    Q_EMIT changed();
}

void LoginModel::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
    Q_EMIT changed();
}

void LoginModel::setCooldown(int seconds)
{
    if (m_cooldown == seconds)
        return;
    m_cooldown = seconds;
    Q_EMIT cooldownChanged();
    Q_EMIT changed();
}

QString LoginModel::sendButtonLabel() const
{
    // Busy is checked first, so during a request the label shows progress even while a countdown
    // is running.
    if (m_busy)
        return loc(QStringLiteral("发送中…"));
    if (m_cooldown >= 1)
        return QString::number(m_cooldown) + u' ' + loc(QStringLiteral("秒后可重发"));
    return loc(QStringLiteral("获取验证码"));
}

bool LoginModel::canSend() const
{
    return !m_busy && m_cooldown <= 0 && isValidPhone(m_phone);
}

QString LoginModel::loginButtonLabel() const
{
    return m_busy ? loc(QStringLiteral("验证中…")) : loc(QStringLiteral("登录"));
}

bool LoginModel::canLogIn() const
{
    // Only the length is checked here; submitCode checks the digits with isValidCode.
    return !m_busy && m_code.size() == 6;
}

QString LoginModel::resendLabel() const
{
    if (m_cooldown >= 1)
        return QString::number(m_cooldown) + u' ' + loc(QStringLiteral("秒后重发"));
    return loc(QStringLiteral("重新发送"));
}

bool LoginModel::canResend() const
{
    return m_cooldown <= 0 && !m_busy;
}

// --- validation --------------------------------------------------------------------------------

QString LoginModel::phoneDigits(const QString& entered)
{
    QString digits;
    for (QChar c : entered) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    // A mobile number starts with 1, so 86 or 0086 right before a 1 can only be the country
    // code; taken off as soon as that 1 comes, the typed number never runs past 11 digits.
    for (QLatin1String prefix : {QLatin1String("0086"), QLatin1String("86")}) {
        // Example: "+86 139 1234 5678" gives the digits 8613912345678, which start with 86
        // followed by 1, so 86 goes and 13912345678 is left. A leading 86 not followed by a 1
        // stays. The check runs at each keystroke: typing 8, 6, 1 drops the 86 when the 1 arrives.
        if (digits.startsWith(prefix) && digits.size() > prefix.size() && digits.at(prefix.size()) == u'1') {
            digits.remove(0, prefix.size());
            break;
        }
    }
    return digits.left(11);
}

bool LoginModel::isValidPhone(const QString& phone)
{
    // [0-9] rather than \d, which also takes digits of other scripts; anchored so that a trailing
    // line break cannot slip through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"1[3-9][0-9]{9}"));
    return pattern.match(phone).hasMatch();
}

bool LoginModel::isValidCode(const QString& code)
{
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// --- requests ----------------------------------------------------------------------------------

void LoginModel::submitPhone()
{
    setError(QString());
    if (!isValidPhone(m_phone)) {
        setError(loc(QStringLiteral("请输入正确的中国大陆手机号")));
        return;
    }
    setBusy(true);
    // requestCode takes the number by value, so later edits to m_phone do not change the request
    // that is under way.
    detach(requestCode(m_phone), lcService, "Requesting a code");
}

QCoro::Task<void> LoginModel::requestCode(QString phone)
{
    // (Literals outside the co_await expression: g++ 12 miscompiles string literals there.)
    const QString path = QStringLiteral("/api/auth/sms/send");
    const QJsonObject body{{QStringLiteral("phone"), phone}};
    const Settled<QByteArray> outcome =
        co_await whileAlive(this, settled(m_api.postJSON(path, body, 15s, false)));
    // The outcome carries any failure as an exception_ptr instead of throwing, so both branches
    // run here.
    if (!outcome.failure) {
        setStep(Step::code);
        startCooldown();
    } else {
        setError(mapSendError(outcome.failure));
        // A rate limit also starts the countdown, so sending and resending are held back even
        // though no code was sent.
        if (isRateLimited(outcome.failure))
            startCooldown();
    }
    clearBusySoon();
}

void LoginModel::submitCode()
{
    // Busy stays true until the queued clear, so a sixth-digit submit and a click in the same
    // cycle verify only once.
    if (m_busy)
        return;
    setError(QString());
    // An incomplete code returns without a message; canLogIn already keeps the button disabled.
    if (!isValidCode(m_code))
        return;
    setBusy(true);
    detach(verify(m_phone, m_code, m_authStore.installId()), lcService, "Signing in");
}

QCoro::Task<void> LoginModel::verify(QString phone, QString code, QString installId)
{
    const Settled<void> outcome = co_await whileAlive(this, settled(signIn(m_api, phone, code, installId)));
    if (outcome.failure)
        setError(mapVerifyError(outcome.failure));
    clearBusySoon();
    // Last: a receiver may close the window and the model goes with it.
    if (!outcome.failure)
        Q_EMIT loginDidSucceed();
}

QCoro::Task<void> LoginModel::signIn(KovaAPI& api, QString phone, QString code, QString installId)
{
    // If this throws, the refresh below is not started and the failure reaches verify.
    co_await api.authVerifyCode(phone, code, installId, deviceName());
    // Not awaited, and whether the window is still there or not: the sign-in stands whatever the
    // refresh does.
    api.refreshAccountInBackground();
}

void LoginModel::clearBusySoon()
{
    // Queued: busy is cleared on a later pass of the event loop, after the current call and the
    // signals it emitted have returned.
    QMetaObject::invokeMethod(
        this, [this] { setBusy(false); }, Qt::QueuedConnection);
}

void LoginModel::goBackToPhone()
{
    setStep(Step::phone);
    setCode(QString());
    setError(QString());
    // Both the timer and the deadline go; otherwise a later setOnScreen(true) would resume the old
    // countdown.
    stopCooldownTimer();
    m_cooldownDeadline.reset();
    setCooldown(0);
}

QString LoginModel::deviceName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

// --- countdown ---------------------------------------------------------------------------------

void LoginModel::setOnScreen(bool onScreen)
{
    m_onScreen = onScreen;
    if (!onScreen)
        stopCooldownTimer(); // the deadline stands
    else if (m_cooldownDeadline)
        onCooldownTick(); // the countdown went on meanwhile
}

void LoginModel::startCooldown()
{
    // Example: with the monotonic clock at 5000 ms, the deadline is 65000. The tick that follows
    // at once sets cooldown to 60 and arms the timer for 1000 ms.
    m_cooldownDeadline = m_clock.monotonicMs() + cooldownSeconds * 1000;
    onCooldownTick();
}

void LoginModel::onCooldownTick()
{
    stopCooldownTimer();
    if (!m_cooldownDeadline)
        return;
    // Example: with 59500 ms left, the cooldown is (59500 + 999) / 1000 = 60, and the timer waits
    // 500 ms. At 59000 ms left it shows 59.
    const qint64 left = *m_cooldownDeadline - m_clock.monotonicMs();
    if (left <= 0) {
        m_cooldownDeadline.reset();
        setCooldown(0);
        return;
    }
    // Whole seconds left, rounded up: 60 at the start, 1 in the last second.
    setCooldown(int((left + 999) / 1000));
    if (!m_onScreen)
        return; // resumed by setOnScreen()
    // When left is a whole number of seconds, the timer waits a full second rather than 0 ms.
    const qint64 toNextSecond = left % 1000 == 0 ? 1000 : left % 1000;
    m_cooldownTimer->start(std::chrono::milliseconds(toNextSecond));
}

void LoginModel::stopCooldownTimer()
{
    m_cooldownTimer->stop();
}

// --- error texts -------------------------------------------------------------------------------

bool LoginModel::isRateLimited(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const KovaAPIError& e) {
        // Only HTTP errors count: status 429, or a body that contains rate_limited at any status.
        return e.kind() == KovaAPIError::Kind::httpError &&
               (e.status() == 429 || e.body().contains(QLatin1String("rate_limited")));
    } catch (...) {
        return false;
    }
}

QString LoginModel::mapSendError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const KovaAPIError& e) {
        if (e.kind() == KovaAPIError::Kind::httpError) {
            // The rate limit is checked before 400, so a 400 whose body says rate_limited reads as
            // "too frequent".
            if (isRateLimited(failure))
                return loc(QStringLiteral("请求过于频繁，稍后再试"));
            if (e.status() == 400)
                return loc(QStringLiteral("手机号格式有误"));
        }
    } catch (...) {
    }
    // Every other failure, of any kind or exception type, gets the general message.
    return loc(QStringLiteral("发送失败，请检查网络"));
}

QString LoginModel::mapVerifyError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthStoreError& e) {
        // The service signed the user in but the keyring did not keep it: the cause is known.
        return e.description();
    } catch (const KovaAPIError& e) {
        if (e.kind() == KovaAPIError::Kind::httpError) {
            const QString& body = e.body();
            // The body is searched for these substrings in this order, and the first match wins.
            // Any other body falls through to the general message.
            if (body.contains(QLatin1String("invalid_code")))
                return loc(QStringLiteral("验证码错误"));
            if (body.contains(QLatin1String("code_expired_or_missing")))
                return loc(QStringLiteral("验证码已过期，请重新获取"));
            if (body.contains(QLatin1String("too_many_attempts")))
                return loc(QStringLiteral("尝试次数过多，请稍后再试"));
        }
    } catch (...) {
    }
    return loc(QStringLiteral("登录失败，请稍后再试"));
}
