#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}
class AuthStore;
class Clock;
class KovaAPI;
class Timer;

// What the login window knows while it is open, and its requests: a mainland-China mobile number,
// a code sent by SMS, and sign-in through the service. Step `phone` asks for a code; step `code`
// verifies it, after which the account is refreshed in the background and loginDidSucceed() is
// emitted. A 60 s countdown holds back the next code request. The code is never logged or stored
// here. Main thread only; every setter signals only on a real change.
class LoginModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY cooldownChanged)

public:
    enum class Step { phone, code };
    Q_ENUM(Step)

    // Signs in through `api`; `authStore` gives the install id sent with the code.
    LoginModel(Clock& clock, KovaAPI& api, AuthStore& authStore, QObject* parent = nullptr);
    ~LoginModel() override;

    Step step() const { return m_step; }
    QString phone() const { return m_phone; }
    // Keeps phoneDigits() of what it is given.
    void setPhone(const QString& phone);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    // A code request or a verification is under way.
    bool busy() const { return m_busy; }
    // The message of the form's error line; empty when there is none.
    QString error() const { return m_error; }
    // Whole seconds until the next code may be asked for; 0 when it may.
    int cooldown() const { return m_cooldown; }

    // The primary button of the phone form, the login button and resend link of the code form.
    QString sendButtonLabel() const;
    bool canSend() const;
    QString loginButtonLabel() const;
    bool canLogIn() const;
    QString resendLabel() const;
    bool canResend() const;

    // Asks for a code for the number, or says why it cannot.
    void submitPhone();
    // Verifies a complete code; does nothing while a request is under way.
    void submitCode();
    // Back to the number: the code, the error and the countdown go.
    void goBackToPhone();

    // Whether the window is on screen. The countdown's deadline runs on while it is not, but
    // nothing ticks; the labels catch up when it is shown again.
    void setOnScreen(bool onScreen);

    // The digits of a number as typed or pasted: separators (spaces, dashes, parentheses) go, and
    // so does the country code (+86, 0086 or 86) in front of a mobile number; at most 11 are kept.
    static QString phoneDigits(const QString& entered);
    // A mainland-China mobile number: 11 ASCII digits, "1" and then 3 to 9.
    static bool isValidPhone(const QString& phone);
    // Exactly six ASCII digits.
    static bool isValidCode(const QString& code);
    static QString mapSendError(const std::exception_ptr& failure);
    // The service's codes as the table gives them; a keyring that did not keep the sign-in says why.
    static QString mapVerifyError(const std::exception_ptr& failure);
    static bool isRateLimited(const std::exception_ptr& failure);
    // The computer's name as sent at sign-in.
    static QString deviceName();

Q_SIGNALS:
    // After any change of the fields above.
    void changed();
    void stepChanged();
    void phoneChanged();
    void codeChanged();
    void busyChanged();
    void errorChanged();
    void cooldownChanged();
    // The service accepted the code and the account store keeps the sign-in. Receivers may close
    // the window, and delete the model with it.
    void loginDidSucceed();

private:
    QCoro::Task<void> requestCode(QString phone);
    QCoro::Task<void> verify(QString phone, QString code, QString installId);
    // The sign-in request and, once it has succeeded, the account's refresh, which runs on
    // whether the window stays or not.
    static QCoro::Task<void> signIn(KovaAPI& api, QString phone, QString code, QString installId);

    void setStep(Step step);
    void setBusy(bool busy);
    void setError(const QString& error);
    void setCooldown(int seconds);
    void startCooldown();
    void onCooldownTick();
    void stopCooldownTimer();
    void clearBusySoon();

    Clock& m_clock;
    KovaAPI& m_api;
    AuthStore& m_authStore;

    Step m_step = Step::phone;
    QString m_phone;
    QString m_code;
    bool m_busy = false;
    QString m_error;
    int m_cooldown = 0;
    bool m_onScreen = false;
    // When the countdown reaches zero, on the monotonic clock: it runs on while the window is
    // hidden or minimised, and the labels catch up when it is shown again.
    std::optional<qint64> m_cooldownDeadline;
    std::unique_ptr<Timer> m_cooldownTimer;
};
