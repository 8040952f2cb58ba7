#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}
class AuthStore;
class Clock;
class KovaAPI;
class QLabel;
class SegmentedNumberField;
class Timer;

// Content of the login window: a mainland-China mobile number, a code sent by SMS, and sign-in
// through the service. Step `phone` asks for a code; step `code` verifies it, after which the
// account is refreshed in the background and onSuccess is called (the host closes the window).
// A 60 s countdown holds back the next code request. The code is never logged or stored here.
class LoginView : public QWidget {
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

    // Signs in through `api`; `authStore` tells whether a keyring is there to keep the sign-in.
    LoginView(Clock& clock, KovaAPI& api, AuthStore& authStore, std::function<void()> onSuccess,
              QWidget* parent = nullptr);
    ~LoginView() override;

    Step step() const { return m_step; }
    QString phone() const { return m_phone; }
    void setPhone(const QString& phone);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool busy() const { return m_busy; }
    // The message of the form's error line; empty when there is none.
    QString error() const { return m_error; }
    int cooldown() const { return m_cooldown; }

    // The primary button of the phone form, the resend link of the code form.
    QString buttonLabel() const;
    QString resendLabel() const;

    void submitPhone();
    void submitCode();
    void goBackToPhone();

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
    void stepChanged();
    void phoneChanged();
    void codeChanged();
    void busyChanged();
    void errorChanged();
    void cooldownChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> requestCode(QString phone);
    QCoro::Task<void> verify(QString phone, QString code, QString installId);
    // The sign-in request and, once it has succeeded, the account's refresh, which runs on
    // whether the window stays or not.
    static QCoro::Task<void> signIn(KovaAPI& api, QString phone, QString code, QString installId);
    static QCoro::Task<void> refreshAccount(KovaAPI& api);

    void setStep(Step step);
    void setBusy(bool busy);
    void setError(const QString& error);
    void setCooldown(int seconds);
    void startCooldown();
    void tickCooldown();
    void stopCooldownTimer();
    void clearBusySoon();
    void render();

    Clock& m_clock;
    KovaAPI& m_api;
    AuthStore& m_authStore;
    std::function<void()> m_onSuccess;

    Step m_step = Step::phone;
    QString m_phone;
    QString m_code;
    bool m_busy = false;
    QString m_error;
    int m_cooldown = 0;
    // When the countdown reaches zero, on the monotonic clock: it runs on while the window is
    // hidden or minimised, and the labels catch up when it is shown again.
    std::optional<qint64> m_cooldownDeadline;
    std::unique_ptr<Timer> m_cooldownTimer;

    struct Widgets;
    std::unique_ptr<Widgets> w;
};
