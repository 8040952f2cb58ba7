#include "login/LoginView.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "login/SegmentedNumberField.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/AuthStore.h"
#include "service/KovaAPI.h"
#include "ui/KovaLogoMark.h"
#include "ui/PlainTextLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr int cooldownSeconds = 60;

// What a request threw, if anything: the view reports the failure.
struct Outcome {
    std::exception_ptr failure;
};

template <typename T> QCoro::Task<Outcome> outcomeOf(QCoro::Task<T> request)
{
    Outcome outcome;
    try {
        co_await std::move(request);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
constexpr int formPadding = 32;

// System label colours of a light appearance.
const QColor primaryLabel(0, 0, 0, 217);
const QColor secondaryLabel(0, 0, 0, 128);

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour,
                  QWidget* parent)
{
    return new PlainTextLabel(text, systemFont(pixelSize, weight), colour, parent);
}

// The dark full-width button of both forms.
class PrimaryButton : public QAbstractButton {
public:
    explicit PrimaryButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFont(systemFont(14, QFont::Medium));
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {120, fontMetrics().height() + 18}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.7);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, !isEnabled() ? Theme::textTertiary()
                          : isDown()   ? Theme::inkHover()
                                       : Theme::inkBlack());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A plain text button of the code form.
class LinkButton : public QAbstractButton {
public:
    explicit LinkButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFont(systemFont(11));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setColour(const QColor& colour)
    {
        if (m_colour != colour) {
            m_colour = colour;
            update();
        }
    }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(m_colour);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_colour;
};

// Adds w to layout with the form's side padding; a wider child overflows evenly into it.
void addRow(QVBoxLayout* layout, QWidget* w, int minimumWidth = 0)
{
    const int inner = 480 - 2 * formPadding;
    const int margin = std::max(0, formPadding - (std::max(0, minimumWidth - inner) + 1) / 2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(w);
    layout->addLayout(row);
}

} // namespace

struct LoginView::Widgets {
    QLabel* title = nullptr;
    QLabel* keyringNotice = nullptr;
    QLabel* sentTo = nullptr;
    QWidget* phoneForm = nullptr;
    SegmentedNumberField* phoneField = nullptr;
    QLabel* phoneError = nullptr;
    PrimaryButton* sendButton = nullptr;
    QWidget* codeForm = nullptr;
    SegmentedNumberField* codeField = nullptr;
    QLabel* codeError = nullptr;
    PrimaryButton* loginButton = nullptr;
    LinkButton* backLink = nullptr;
    LinkButton* resendLink = nullptr;
};

LoginView::LoginView(Clock& clock, KovaAPI& api, AuthStore& authStore, std::function<void()> onSuccess,
                     QWidget* parent)
    : QWidget(parent), m_clock(clock), m_api(api), m_authStore(authStore), m_onSuccess(std::move(onSuccess)),
      m_cooldownTimer(clock.createTimer()), w(std::make_unique<Widgets>())
{
    m_cooldownTimer->setSingleShot(true);
    connect(m_cooldownTimer.get(), &Timer::timeout, this, &LoginView::tickCooldown);
    setMinimumWidth(480);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(1);

    // Header: logo, product name, tagline, then the step's title.
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QVBoxLayout;
    logo->setSpacing(6);
    logo->setContentsMargins(0, 30, 0, 0);
    logo->addWidget(new KovaLogoMark(56, this), 0, Qt::AlignHCenter);
    logo->addWidget(makeLabel(QStringLiteral("声笺"), 14, QFont::DemiBold, Theme::textPrimary(), this), 0,
                    Qt::AlignHCenter);
    logo->addWidget(makeLabel(loc(QStringLiteral("让输入像呼吸一样无感")), 11, QFont::Normal,
                              Theme::textTertiary(), this),
                    0, Qt::AlignHCenter);
    header->addLayout(logo);
    w->title = makeLabel(QString(), 20, QFont::DemiBold, primaryLabel, this);
    header->addWidget(w->title, 0, Qt::AlignHCenter);
    w->sentTo = makeLabel(QString(), 12, QFont::Normal, secondaryLabel, this);
    w->sentTo->setContentsMargins(0, 0, 0, 20);
    header->addWidget(w->sentTo, 0, Qt::AlignHCenter);
    outer->addLayout(header);

    // Without a keyring a sign-in cannot be kept: said before the user starts, not after.
    w->keyringNotice = makeLabel(AuthStoreError(AuthStoreError::Kind::noKeyring).description(), 11,
                                 QFont::Normal, Theme::statusRed(), this);
    w->keyringNotice->setAlignment(Qt::AlignHCenter);
    w->keyringNotice->setWordWrap(true);
    w->keyringNotice->setContentsMargins(0, 0, 0, 12);
    w->keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(formPadding, 0, formPadding, 0);
        row->addWidget(w->keyringNotice);
        outer->addLayout(row);
    }
    const auto showKeyringNotice = [this](bool absent) { w->keyringNotice->setVisible(absent); };
    showKeyringNotice(authStore.isKeyringAbsent());
    connect(&authStore, &AuthStore::keyringAbsentChanged, this, showKeyringNotice);

    auto makeError = [this](QWidget* parent) {
        QLabel* label = makeLabel(QString(), 11, QFont::Normal, Theme::statusRed(), parent);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        return label;
    };

    // Phone form.
    w->phoneForm = new QWidget(this);
    auto* phone = new QVBoxLayout(w->phoneForm);
    phone->setContentsMargins(0, 0, 0, 28);
    phone->setSpacing(14);
    addRow(phone,
           makeLabel(loc(QStringLiteral("手机号")), 11, QFont::Medium, Theme::textSecondary(), w->phoneForm));
    w->phoneField = new SegmentedNumberField(m_clock, 11, {3, 4, 4}, w->phoneForm);
    addRow(phone, w->phoneField, w->phoneField->minimumWidth());
    w->phoneError = makeError(w->phoneForm);
    addRow(phone, w->phoneError);
    w->sendButton = new PrimaryButton(w->phoneForm);
    addRow(phone, w->sendButton);
    QLabel* note = makeLabel(loc(QStringLiteral("登录即表示同意服务条款与隐私政策。")), 10, QFont::Normal,
                             Theme::textTertiary(), w->phoneForm);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    note->setContentsMargins(0, 4, 0, 0);
    addRow(phone, note);
    outer->addWidget(w->phoneForm);

    // Code form.
    w->codeForm = new QWidget(this);
    auto* code = new QVBoxLayout(w->codeForm);
    code->setContentsMargins(0, 0, 0, 28);
    code->setSpacing(14);
    addRow(code, makeLabel(loc(QStringLiteral("6 位验证码")), 11, QFont::Medium, Theme::textSecondary(),
                           w->codeForm));
    w->codeField = new SegmentedNumberField(m_clock, 6, {}, w->codeForm);
    addRow(code, w->codeField, w->codeField->minimumWidth());
    w->codeError = makeError(w->codeForm);
    addRow(code, w->codeError);
    w->loginButton = new PrimaryButton(w->codeForm);
    addRow(code, w->loginButton);
    auto* links = new QWidget(w->codeForm);
    auto* linksRow = new QHBoxLayout(links);
    linksRow->setContentsMargins(0, 0, 0, 0);
    w->backLink = new LinkButton(links);
    w->backLink->setText(QStringLiteral("← ") + loc(QStringLiteral("改手机号")));
    w->backLink->setColour(Theme::textSecondary());
    linksRow->addWidget(w->backLink, 0, Qt::AlignVCenter);
    linksRow->addStretch(1);
    w->resendLink = new LinkButton(links);
    linksRow->addWidget(w->resendLink, 0, Qt::AlignVCenter);
    addRow(code, links);
    outer->addWidget(w->codeForm);

    outer->addStretch(1);

    // Names for tests and accessibility tools.
    w->title->setObjectName(QStringLiteral("title"));
    w->sentTo->setObjectName(QStringLiteral("sentTo"));
    w->phoneField->setObjectName(QStringLiteral("phoneField"));
    w->phoneError->setObjectName(QStringLiteral("phoneError"));
    w->sendButton->setObjectName(QStringLiteral("sendButton"));
    w->codeField->setObjectName(QStringLiteral("codeField"));
    w->codeError->setObjectName(QStringLiteral("codeError"));
    w->loginButton->setObjectName(QStringLiteral("loginButton"));
    w->backLink->setObjectName(QStringLiteral("backLink"));
    w->resendLink->setObjectName(QStringLiteral("resendLink"));

    connect(w->phoneField, &SegmentedNumberField::textChanged, this, &LoginView::setPhone);
    connect(w->codeField, &SegmentedNumberField::textChanged, this, &LoginView::setCode);
    connect(w->codeField, &SegmentedNumberField::submitted, this, &LoginView::submitCode);
    connect(w->sendButton, &QAbstractButton::clicked, this, &LoginView::submitPhone);
    connect(w->loginButton, &QAbstractButton::clicked, this, &LoginView::submitCode);
    connect(w->resendLink, &QAbstractButton::clicked, this, &LoginView::submitPhone);
    connect(w->backLink, &QAbstractButton::clicked, this, &LoginView::goBackToPhone);

    render();
}

LoginView::~LoginView() = default;

void LoginView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::bg());
}

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after it was hidden or minimised: the countdown went on meanwhile.
    if (m_cooldownDeadline)
        tickCooldown();
}

void LoginView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nothing ticks for a window nobody sees; the deadline stands.
    stopCooldownTimer();
}

// --- state -----------------------------------------------------------------------------------

void LoginView::setPhone(const QString& phone)
{
    if (m_phone == phone)
        return;
    m_phone = phone;
    Q_EMIT phoneChanged();
    render();
}

void LoginView::setCode(const QString& code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
    render();
}

void LoginView::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
    render();
}

void LoginView::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
    render();
}

void LoginView::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
    render();
}

void LoginView::setCooldown(int seconds)
{
    if (m_cooldown == seconds)
        return;
    m_cooldown = seconds;
    Q_EMIT cooldownChanged();
    render();
}

QString LoginView::buttonLabel() const
{
    if (m_busy)
        return loc(QStringLiteral("发送中…"));
    if (m_cooldown >= 1)
        return QString::number(m_cooldown) + u' ' + loc(QStringLiteral("秒后可重发"));
    return loc(QStringLiteral("获取验证码"));
}

QString LoginView::resendLabel() const
{
    if (m_cooldown >= 1)
        return QString::number(m_cooldown) + u' ' + loc(QStringLiteral("秒后重发"));
    return loc(QStringLiteral("重新发送"));
}

void LoginView::render()
{
    const bool phoneStep = m_step == Step::phone;
    w->title->setText(phoneStep ? loc(QStringLiteral("登录 声笺")) : loc(QStringLiteral("输入验证码")));
    w->sentTo->setVisible(!phoneStep);
    w->sentTo->setText(loc(QStringLiteral("验证码已发送至")) + QStringLiteral(" +86 ") + m_phone);
    w->phoneForm->setVisible(phoneStep);
    w->codeForm->setVisible(!phoneStep);

    w->phoneField->setText(m_phone);
    w->codeField->setText(m_code);
    for (QLabel* line : {w->phoneError, w->codeError}) {
        line->setText(m_error);
        line->setVisible(!m_error.isEmpty());
    }

    w->sendButton->setText(buttonLabel());
    w->sendButton->setEnabled(!m_busy && m_cooldown <= 0 && isValidPhone(m_phone));
    w->loginButton->setText(m_busy ? loc(QStringLiteral("验证中…")) : loc(QStringLiteral("登录")));
    w->loginButton->setEnabled(!m_busy && m_code.size() == 6);
    w->resendLink->setText(resendLabel());
    w->resendLink->updateGeometry();
    const bool holdResend = m_cooldown > 0 || m_busy;
    w->resendLink->setEnabled(!holdResend);
    w->resendLink->setColour(holdResend ? Theme::textTertiary() : Theme::textSecondary());

    (phoneStep ? w->phoneField : w->codeField)->keepFocus();
}

// --- validation --------------------------------------------------------------------------------

bool LoginView::isValidPhone(const QString& phone)
{
    // [0-9] rather than \d, which also takes digits of other scripts; anchored so that a trailing
    // line break cannot slip through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"1[3-9][0-9]{9}"));
    return pattern.match(phone).hasMatch();
}

bool LoginView::isValidCode(const QString& code)
{
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// --- requests ----------------------------------------------------------------------------------

void LoginView::submitPhone()
{
    setError(QString());
    if (!isValidPhone(m_phone)) {
        setError(loc(QStringLiteral("请输入正确的中国大陆手机号")));
        return;
    }
    setBusy(true);
    detach(requestCode(m_phone), lcService, "Requesting a code");
}

QCoro::Task<void> LoginView::requestCode(QString phone)
{
    // (Literals outside the co_await expression: g++ 12 miscompiles string literals there.)
    const QString path = QStringLiteral("/api/auth/sms/send");
    const QJsonObject body{{QStringLiteral("phone"), phone}};
    const std::exception_ptr failure =
        (co_await whileAlive(this, outcomeOf(m_api.postJSON(path, body, 15s, false)))).failure;
    if (!failure) {
        setStep(Step::code);
        startCooldown();
    } else {
        setError(mapSendError(failure));
        if (isRateLimited(failure))
            startCooldown();
    }
    clearBusySoon();
}

void LoginView::submitCode()
{
    if (m_busy)
        return;
    setError(QString());
    if (!isValidCode(m_code))
        return;
    setBusy(true);
    detach(verify(m_phone, m_code, m_authStore.installId()), lcService, "Signing in");
}

QCoro::Task<void> LoginView::verify(QString phone, QString code, QString installId)
{
    const std::exception_ptr failure =
        (co_await whileAlive(this, outcomeOf(signIn(m_api, phone, code, installId)))).failure;
    if (!failure) {
        // The host may close and delete the window from inside the call; keep our own copy.
        const QPointer<LoginView> window(this);
        const auto onSuccess = m_onSuccess;
        if (onSuccess)
            onSuccess();
        if (!window)
            co_return;
    } else {
        setError(mapVerifyError(failure));
    }
    clearBusySoon();
}

QCoro::Task<void> LoginView::signIn(KovaAPI& api, QString phone, QString code, QString installId)
{
    co_await api.authVerifyCode(phone, code, installId, deviceName());
    // Not awaited, and whether the window is still there or not: the sign-in stands whatever the
    // refresh does.
    detach(refreshAccount(api), lcService, "Refreshing the account");
}

QCoro::Task<void> LoginView::refreshAccount(KovaAPI& api)
{
    co_await api.refreshMe();
}

void LoginView::clearBusySoon()
{
    QMetaObject::invokeMethod(
        this, [this] { setBusy(false); }, Qt::QueuedConnection);
}

void LoginView::goBackToPhone()
{
    setStep(Step::phone);
    setCode(QString());
    setError(QString());
    stopCooldownTimer();
    m_cooldownDeadline.reset();
    setCooldown(0);
}

QString LoginView::deviceName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

// --- countdown ---------------------------------------------------------------------------------

void LoginView::startCooldown()
{
    m_cooldownDeadline = m_clock.monotonicMs() + cooldownSeconds * 1000;
    tickCooldown();
}

void LoginView::tickCooldown()
{
    stopCooldownTimer();
    if (!m_cooldownDeadline)
        return;
    const qint64 left = *m_cooldownDeadline - m_clock.monotonicMs();
    if (left <= 0) {
        m_cooldownDeadline.reset();
        setCooldown(0);
        return;
    }
    // Whole seconds left, rounded up: 60 at the start, 1 in the last second.
    setCooldown(int((left + 999) / 1000));
    if (!isVisible())
        return; // resumed by showEvent()
    const qint64 toNextSecond = left % 1000 == 0 ? 1000 : left % 1000;
    m_cooldownTimer->start(std::chrono::milliseconds(toNextSecond));
}

void LoginView::stopCooldownTimer()
{
    m_cooldownTimer->stop();
}

// --- error texts -------------------------------------------------------------------------------

bool LoginView::isRateLimited(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const KovaAPIError& e) {
        return e.kind() == KovaAPIError::Kind::httpError &&
               (e.status() == 429 || e.body().contains(QLatin1String("rate_limited")));
    } catch (...) {
        return false;
    }
}

QString LoginView::mapSendError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const KovaAPIError& e) {
        if (e.kind() == KovaAPIError::Kind::httpError) {
            if (isRateLimited(failure))
                return loc(QStringLiteral("请求过于频繁，稍后再试"));
            if (e.status() == 400)
                return loc(QStringLiteral("手机号格式有误"));
        }
    } catch (...) {
    }
    return loc(QStringLiteral("发送失败，请检查网络"));
}

QString LoginView::mapVerifyError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthStoreError& e) {
        // The service signed the user in but the keyring did not keep it: the cause is known.
        return e.description();
    } catch (const KovaAPIError& e) {
        if (e.kind() == KovaAPIError::Kind::httpError) {
            const QString& body = e.body();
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
