/*
 * Exercises the sign-in window end to end. LoginFixture opens it through LoginWindowController on
 * a fake screen layout, against a ServiceHarness whose fake service records each request and
 * returns scripted replies. The harness clock moves only when a test advances it. Static checks
 * cover phone and code validation. The other tests type, paste and click in the real widgets,
 * found by object name. They then read LoginModel state, labels, buttons, the recorded requests
 * and the auth store. Countdowns, timeouts and timers are measured on the manual clock.
 */
#include "FakeScreenGeometry.h"
#include "ServiceHarness.h"
#include "app/LoginWindowController.h"
#include "login/LoginModel.h"
#include "login/LoginView.h"
#include "login/SegmentedNumberField.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;
// Reply, WindowAction and Entry are registered as metatypes so they can serve as QTest data
// columns and be read with QFETCH.
Q_DECLARE_METATYPE(FakeKovaService::Reply)
// Takes a window off the screen or brings it back.
using WindowAction = void (QWidget::*)();
Q_DECLARE_METATYPE(WindowAction)
// How a number comes into the field.
enum class Entry { typed, pasted };
Q_DECLARE_METATYPE(Entry)

namespace {

// Eleven ASCII digits, '1' then '3', which passes isValidPhone in the validation rows.
const QString validPhone = QStringLiteral("13800138000");

// Every message the process writes while it lives.
QStringList* s_messages = nullptr;
// Ignores the message type, so every level is kept. Each line is stored as the category name, a
// space and the text; fullSignIn matches on that form.
void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (s_messages)
        s_messages->append(QString::fromLatin1(context.category) + u' ' + message);
}

// The login window as the program opens it, against the fake service.
struct LoginFixture {
    // Member order matters: controller is built after the screens it is given and destroyed before
    // them. The view factory uses h through this.
    ServiceHarness h;
    FakeScreenGeometry screens;
    LoginWindowController controller{screens};
    // QPointer members become null when the window or view is deleted, as after a successful
    // sign-in, so tests can check !f.window.
    QPointer<QWidget> window;
    QPointer<LoginView> view;
    // Counts loginDidSucceed emissions from every view the factory builds.
    int successes = 0;

    LoginFixture()
    {
        // One 1280 × 800 screen. Its second rect, starting 30 px down, is what
        // windowOpensCentredWithThePhoneForm treats as the work area.
        screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 30, 1280, 770)}};
        screens.primary = 0;
        screens.cursor = QPoint(600, 400);
        // Set before show() so that the first window, and any later one, gets a view wired to the
        // harness clock, API and auth store.
        controller.setLoginViewFactory([this] {
            auto* built = new LoginView(h.clock, h.api(), h.auth);
            QObject::connect(built, &LoginView::loginDidSucceed, [this] { ++successes; });
            return built;
        });
        controller.show();
        window = controller.window();
        // If show() built no window, view is null too, and tests relying on it fail at their first
        // check.
        view = window ? window->findChild<LoginView*>() : nullptr;
    }

    LoginModel& model() const { return view->model(); }
    SegmentedNumberField* phoneField() const { return view->findChild<SegmentedNumberField*>("phoneField"); }
    SegmentedNumberField* codeField() const { return view->findChild<SegmentedNumberField*>("codeField"); }
    QAbstractButton* button(const char* name) const { return view->findChild<QAbstractButton*>(name); }
    QLabel* label(const char* name) const { return view->findChild<QLabel*>(name); }
    // The error line of the form on show; empty when it is hidden.
    QString shownError() const
    {
        QLabel* line = label(model().step() == LoginModel::Step::phone ? "phoneError" : "codeError");
        return line->isVisibleTo(view) ? line->text() : QString();
    }

    void typePhone(const QString& keys) { QTest::keyClicks(phoneField()->lineEdit(), keys); }
    void typeCode(const QString& keys) { QTest::keyClicks(codeField()->lineEdit(), keys); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Waits up to 10 s of real time for the model to stop being busy. It returns false on timeout,
    // and also when the view is gone, since the condition then stays false.
    bool settle()
    {
        return QTest::qWaitFor([this] { return view && !view->model().busy(); }, 10000);
    }

    QList<FakeKovaService::Request> sends() const { return h.service.requests("POST", "/api/auth/sms/send"); }
    QList<FakeKovaService::Request> verifies() const
    {
        return h.service.requests("POST", "/api/auth/sms/verify");
    }

    // Step `code` after a successful send.
    void reachCodeStep()
    {
        typePhone(validPhone);
        click("sendButton");
        QVERIFY(settle());
        QCOMPARE(model().step(), LoginModel::Step::code);
    }
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void phoneValidation_data();
    void phoneValidation();
    void codeValidation_data();
    void codeValidation();
    void sendButtonFollowsTypedNumber_data();
    void sendButtonFollowsTypedNumber();
    void badInputNeverReachesTheService();
    void windowOpensCentredWithThePhoneForm();
    void fullSignIn();
    void countdownAfterSend();
    void sendRefusals_data();
    void sendRefusals();
    void verifyRefusals_data();
    void verifyRefusals();
    void keyringTroubleIsNamed_data();
    void keyringTroubleIsNamed();
    void keystrokesDuringVerificationAreIgnored();
    void resendKeepsDigitsAndRestartsCountdown();
    void failedResendStaysOnCodeForm();
    void goingBackResetsCountdown();
    void goingBackDuringVerification();
    void closingStopsCountdown();
    void countdownRunsOnWhileHidden_data();
    void countdownRunsOnWhileHidden();
};

// Valid means exactly 11 ASCII digits, '1' then '3' to '9'. Nothing is trimmed or converted: a
// line break, a space, full-width digits or a +86 prefix all make it invalid.
void TestLogin::phoneValidation_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("valid");
    QTest::newRow("13x") << "13800138000" << true;
    QTest::newRow("19x") << "19912345678" << true;
    QTest::newRow("second digit 3..9") << "15000000000" << true;
    QTest::newRow("second digit 0") << "10800138000" << false;
    QTest::newRow("second digit 1") << "11800138000" << false;
    QTest::newRow("second digit 2") << "12800138000" << false;
    QTest::newRow("not starting with 1") << "23800138000" << false;
    QTest::newRow("10 digits") << "1380013800" << false;
    QTest::newRow("12 digits") << "138001380001" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing line break") << "13800138000\n" << false;
    QTest::newRow("leading space") << " 13800138000" << false;
    QTest::newRow("letter") << "1380013800a" << false;
    QTest::newRow("full-width digits") << QString::fromUtf8("１３８００１３８０００") << false;
    QTest::newRow("arabic-indic tail") << QString::fromUtf8("138001380٠٠") << false;
    QTest::newRow("with +86") << "+8613800138000" << false;
}

void TestLogin::phoneValidation()
{
    QFETCH(QString, phone);
    QFETCH(bool, valid);
    QCOMPARE(LoginModel::isValidPhone(phone), valid);
}

// Exactly six ASCII digits; leading zeros are fine and full-width digits are not.
void TestLogin::codeValidation_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("six digits") << "246810" << true;
    QTest::newRow("leading zeros") << "000000" << true;
    QTest::newRow("five") << "24681" << false;
    QTest::newRow("seven") << "2468101" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letter") << "24681a" << false;
    QTest::newRow("full-width") << QString::fromUtf8("２４６８１０") << false;
}

void TestLogin::codeValidation()
{
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QCOMPARE(LoginModel::isValidCode(code), valid);
}

// Typed rows go key by key and pasted rows through the clipboard. phone is what both the model and
// the field must hold afterwards. A +86, 0086 or bare 86 in front of a 1 is dropped as a country
// code, so "0086-13800138000" becomes 13800138000. "86 23 8001 3800" keeps its 86 and is cut to
// 86238001380, which is invalid. Digits past eleven are cut.
void TestLogin::sendButtonFollowsTypedNumber_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("valid") << Entry::typed << "13800138000"
                           << "13800138000" << true;
    QTest::newRow("digits around letters") << Entry::typed << "1a38-0013 8000"
                                           << "13800138000" << true;
    QTest::newRow("second digit 2") << Entry::typed << "12800138000"
                                    << "12800138000" << false;
    QTest::newRow("starts with 2") << Entry::typed << "23800138000"
                                   << "23800138000" << false;
    QTest::newRow("ten digits") << Entry::typed << "1380013800"
                                << "1380013800" << false;
    QTest::newRow("typed on past 11") << Entry::typed << "1380013800099"
                                      << "13800138000" << true;
    // A number with its country code, as contact cards and web pages write it.
    QTest::newRow("typed +86 and spaces") << Entry::typed << "+86 138 0013 8000"
                                          << "13800138000" << true;
    QTest::newRow("typed 0086 and a dash") << Entry::typed << "0086-13800138000"
                                           << "13800138000" << true;
    QTest::newRow("pasted +86 and dashes") << Entry::pasted << "+86 138-0013-8000"
                                           << "13800138000" << true;
    QTest::newRow("pasted +86 in parentheses") << Entry::pasted << "(+86) 138 0013 8000"
                                               << "13800138000" << true;
    QTest::newRow("pasted 0086") << Entry::pasted << "0086 138 0013 8000"
                                 << "13800138000" << true;
    QTest::newRow("pasted 86 run on") << Entry::pasted << "8613800138000"
                                      << "13800138000" << true;
    QTest::newRow("pasted dashes only") << Entry::pasted << "138-0013-8000"
                                        << "13800138000" << true;
    QTest::newRow("pasted area code in parentheses") << Entry::pasted << "(138) 0013 8000"
                                                     << "13800138000" << true;
    // 86 before anything but a 1 is no country code of a mobile number: the digits stay.
    QTest::newRow("pasted 86 before a landline") << Entry::pasted << "86 23 8001 3800"
                                                 << "86238001380" << false;
    QTest::newRow("pasted +86 and a wrong number") << Entry::pasted << "+86 128 0013 8000"
                                                   << "12800138000" << false;
}

void TestLogin::sendButtonFollowsTypedNumber()
{
    QFETCH(Entry, entry);
    QFETCH(QString, keys);
    QFETCH(QString, phone);
    QFETCH(bool, enabled);
    LoginFixture f;
    QVERIFY(f.button("sendButton"));
    QVERIFY(!f.button("sendButton")->isEnabled());
    QCOMPARE(f.button("sendButton")->text(), "获取验证码");
    if (entry == Entry::typed) {
        f.typePhone(keys);
    } else {
        QGuiApplication::clipboard()->setText(keys);
        QTest::keyClick(f.phoneField()->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(f.model().phone(), phone);
    QCOMPARE(f.phoneField()->text(), phone);
    QCOMPARE(f.button("sendButton")->isEnabled(), enabled);
    // A full number is not sent by typing; only the button sends.
    QCoreApplication::processEvents();
    QVERIFY(f.sends().isEmpty());
    QCOMPARE(f.shownError(), "");
}

// A 10-digit number leaves the send button disabled, so clicking does nothing. A direct
// submitPhone() sets the phone form's error without going busy. On the code step, a five-digit
// code is refused silently and reaches no request.
void TestLogin::badInputNeverReachesTheService()
{
    LoginFixture f;
    f.typePhone("1280013800");
    f.click("sendButton"); // disabled: nothing happens
    QCOMPARE(f.shownError(), "");
    f.model().submitPhone(); // and if it is asked anyway, the model refuses
    QCOMPARE(f.shownError(), "请输入正确的中国大陆手机号");
    QVERIFY(!f.model().busy());

    // Typed digits append to those already there. Without clearing, the 10 digits present plus the
    // typed number would be cut to 11, giving 12800138001, and the code step would never be
    // reached.
    f.phoneField()->setText(QString());
    f.reachCodeStep();
    f.typeCode("12345");
    f.model().submitCode();
    f.click("loginButton");
    QVERIFY(!f.button("loginButton")->isEnabled());
    QCOMPARE(f.shownError(), ""); // an incomplete code is not an error, just not sent
    QCoreApplication::processEvents();
    QVERIFY(f.verifies().isEmpty());
    // The one send is the one made by reachCodeStep.
    QCOMPARE(f.sends().size(), 1);
}

void TestLogin::windowOpensCentredWithThePhoneForm()
{
    LoginFixture f;
    QVERIFY(f.window && f.view);
    QCOMPARE(f.window->windowTitle(), "声笺");
    QCOMPARE(f.window->size(), QSize(480, 440));
    // Centred on the work area (the window frame, unknown before the first show, aside).
    const QPoint offCentre = f.window->geometry().center() - QRect(0, 30, 1280, 770).center();
    QVERIFY2(offCentre.manhattanLength() <= 6,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(f.model().step(), LoginModel::Step::phone);
    QCOMPARE(f.label("title")->text(), "登录 声笺");
    QVERIFY(!f.label("sentTo")->isVisibleTo(f.view));
    QVERIFY(f.phoneField()->isVisibleTo(f.view));
    QVERIFY(!f.codeField()->isVisibleTo(f.view));
    // The keyboard goes to the number field.
    QVERIFY(QTest::qWaitFor([&] { return f.window->focusWidget() == f.phoneField()->lineEdit(); }));

    // Asking again while it is open builds nothing new.
    f.controller.show();
    QCOMPARE(f.controller.window(), f.window.data());
}

// The inner block makes the fixture destroy itself while the message handler is still installed,
// so messages written during teardown are recorded too. Enabling every level of the talvori
// categories also records debug lines that are otherwise filtered out.
void TestLogin::fullSignIn()
{
    QStringList messages;
    s_messages = &messages;
    const auto previous = qInstallMessageHandler(recordMessage);
    // Every level of every area: none of them may write the code or the token.
    QLoggingCategory::setFilterRules(QStringLiteral("talvori.*=true"));
    const QString code = QStringLiteral("246810");
    {
        LoginFixture f;
        f.typePhone(validPhone);
        f.click("sendButton");
        // The request is asynchronous: right after the click the model is busy and the button
        // shows its sending text.
        QVERIFY(f.model().busy());
        QCOMPARE(f.button("sendButton")->text(), "发送中…");
        QVERIFY(!f.button("sendButton")->isEnabled());
        QVERIFY(f.settle());

        QCOMPARE(f.sends().size(), 1);
        const auto send = f.sends().first();
        // The body must be exactly {"phone": ...} with no other key, and the send carries no
        // Authorization header.
        QCOMPARE(send.json(), (QJsonObject{{"phone", validPhone}}));
        QVERIFY(!send.hasHeader("Authorization"));

        QCOMPARE(f.model().step(), LoginModel::Step::code);
        QCOMPARE(f.label("title")->text(), "输入验证码");
        QCOMPARE(f.label("sentTo")->text(), "验证码已发送至 +86 13800138000");
        QVERIFY(f.label("sentTo")->isVisibleTo(f.view));
        QCOMPARE(f.button("resendLink")->text(), "60 秒后重发");
        QVERIFY(!f.button("resendLink")->isEnabled());
        QCOMPARE(f.button("loginButton")->text(), "登录");
        QVERIFY(!f.button("loginButton")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return f.window->focusWidget() == f.codeField()->lineEdit(); }));

        // The sixth digit submits without a click.
        f.typeCode(code.left(5));
        QCoreApplication::processEvents();
        QVERIFY(f.verifies().isEmpty());
        f.typeCode(code.right(1));
        QVERIFY(f.model().busy());
        QCOMPARE(f.button("loginButton")->text(), "验证中…");
        QVERIFY(!f.button("resendLink")->isEnabled());

        // A successful sign-in hides or deletes the window, and the controller drops its pointer
        // to it.
        QVERIFY(QTest::qWaitFor([&] { return f.successes == 1; }, 10000));
        QVERIFY(!f.window || !f.window->isVisible());
        QCOMPARE(f.controller.window(), nullptr);

        QCOMPARE(f.verifies().size(), 1);
        const auto verify = f.verifies().first().json();
        QCOMPARE(verify.value("phone").toString(), validPhone);
        QCOMPARE(verify.value("code").toString(), code);
        QCOMPARE(verify.value("installId").toString(), f.h.auth.installId());
        QVERIFY(!f.h.auth.installId().isEmpty());
        QCOMPARE(verify.value("deviceName").toString(), LoginModel::deviceName());
        QVERIFY(!LoginModel::deviceName().isEmpty());

        // Signed in: the token is in the keychain and the account record is cached.
        QCOMPARE(f.h.auth.readSecret(AuthStore::jwtAccount), QString("fake-token"));
        QVERIFY(f.h.auth.user().has_value());
        QCOMPARE(f.h.auth.user()->id, "user-1");
        // The account is refreshed in the background afterwards.
        QVERIFY(QTest::qWaitFor([&] { return !f.h.service.requests("GET", "/api/me").isEmpty(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return f.h.auth.user()->phone == validPhone; }, 10000));

        // The code was sent and nowhere kept: not in the defaults, not in any log line.
        QFile defaults(f.h.dir.filePath(QStringLiteral("defaults.json")));
        if (defaults.open(QIODevice::ReadOnly))
            QVERIFY(!defaults.readAll().contains(code.toUtf8()));
    }
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    s_messages = nullptr;
    // The requests were logged, without their secrets.
    QVERIFY(messages.filter(QStringLiteral("talvori.service POST /api/auth/sms/verify")).size() == 1);
    for (const auto& message : messages) {
        QVERIFY2(!message.contains(QStringLiteral("246810")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("fake-token")), qPrintable(message));
    }
}

// The resend link counts down from 60, one step per advanced second. At 0 it shows the plain
// resend text and is enabled, and no clock timer stays active afterwards.
void TestLogin::countdownAfterSend()
{
    LoginFixture f;
    f.reachCodeStep();
    QCOMPARE(f.model().cooldown(), 60);
    f.h.clock.advance(1s);
    QCOMPARE(f.button("resendLink")->text(), "59 秒后重发");
    f.h.clock.advance(58s);
    QCOMPARE(f.button("resendLink")->text(), "1 秒后重发");
    QVERIFY(!f.button("resendLink")->isEnabled());
    f.h.clock.advance(1s);
    QCOMPARE(f.model().cooldown(), 0);
    QCOMPARE(f.button("resendLink")->text(), "重新发送");
    QVERIFY(f.button("resendLink")->isEnabled());
    // Nothing ticks once the countdown is over.
    f.h.clock.advance(1s);
    QCOMPARE(f.h.clock.activeTimerCount(), 0);
}

// Rate limiting is recognised from status 429, or from the text rate_limited in the body at any
// status, whether in an error field or inside a longer message. The match is case-sensitive:
// RATE_LIMITED gets the same message as any other 400 code. 401, 500 and a dropped connection get
// the network message. Only rate limiting starts a cooldown.
void TestLogin::sendRefusals_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cooldown");
    const QString rate = QStringLiteral("请求过于频繁，稍后再试");
    const QString network = QStringLiteral("发送失败，请检查网络");
    QTest::newRow("429") << Reply::raw("slow down", 429) << rate << true;
    QTest::newRow("400 rate_limited")
        << Reply::json(QJsonObject{{"error", "rate_limited"}}, 400) << rate << true;
    QTest::newRow("500 rate_limited in a message")
        << Reply::json(QJsonObject{{"detail", "sms rate_limited for this phone"}}, 500) << rate << true;
    QTest::newRow("400 other") << Reply::json(QJsonObject{{"error", "invalid_phone"}}, 400)
                               << "手机号格式有误" << false;
    QTest::newRow("RATE_LIMITED other case")
        << Reply::json(QJsonObject{{"error", "RATE_LIMITED"}}, 400) << "手机号格式有误" << false;
    QTest::newRow("500") << Reply::raw("oops", 500) << network << false;
    QTest::newRow("401") << Reply::json(QJsonObject{{"error", "invalid_token"}}, 401) << network << false;
    QTest::newRow("dropped connection") << Reply::drop() << network << false;
}

// A refused send stays on the phone form with the typed number kept. After a rate limit, the send
// button shows a countdown from 60 and stays disabled for the whole minute.
void TestLogin::sendRefusals()
{
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    QFETCH(bool, cooldown);
    LoginFixture f;
    f.h.service.setReply("POST", "/api/auth/sms/send", reply);
    f.typePhone(validPhone);
    f.click("sendButton");
    QVERIFY(f.settle());

    QCOMPARE(f.model().step(), LoginModel::Step::phone);
    QCOMPARE(f.shownError(), message);
    QCOMPARE(f.model().error(), message);
    QCOMPARE(f.phoneField()->text(), validPhone); // the typed number stays
    QCOMPARE(f.model().cooldown(), cooldown ? 60 : 0);
    QCOMPARE(f.button("sendButton")->text(), cooldown ? "60 秒后可重发" : "获取验证码");
    QCOMPARE(f.button("sendButton")->isEnabled(), !cooldown);
    // A countdown holds the button for a minute; without one it stays free.
    f.h.clock.advance(59s);
    QCOMPARE(f.button("sendButton")->text(), cooldown ? "1 秒后可重发" : "获取验证码");
    QCOMPARE(f.button("sendButton")->isEnabled(), !cooldown);
    f.h.clock.advance(1s);
    QCOMPARE(f.button("sendButton")->text(), "获取验证码");
    QVERIFY(f.button("sendButton")->isEnabled());

    // The next request clears the message.
    f.h.service.setReply("POST", "/api/auth/sms/send", Reply::json(QJsonObject{{"ok", true}}));
    // The error is cleared as soon as the request starts, before its reply arrives.
    f.click("sendButton");
    QCOMPARE(f.model().error(), "");
    QVERIFY(f.settle());
    QCOMPARE(f.model().step(), LoginModel::Step::code);
}

// The error code is found in the reply body at any status, in JSON or plain text. When a body
// holds several codes, the message follows the lookup table's order, not their order in the text:
// too_many_attempts comes first in the text, yet invalid_code wins. A 429 with no code, a reply
// without a token and a body that is not JSON all get the generic `failed` message.
void TestLogin::verifyRefusals_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    const QString failed = QStringLiteral("登录失败，请稍后再试");
    QTest::newRow("invalid_code 400")
        << Reply::json(QJsonObject{{"error", "invalid_code"}}, 400) << "验证码错误";
    QTest::newRow("invalid_code 500") << Reply::raw("invalid_code", 500) << "验证码错误";
    QTest::newRow("expired") << Reply::json(QJsonObject{{"error", "code_expired_or_missing"}}, 400)
                             << "验证码已过期，请重新获取";
    QTest::newRow("too many, inside a message")
        << Reply::json(QJsonObject{{"detail", "blocked: too_many_attempts (5)"}}, 429)
        << "尝试次数过多，请稍后再试";
    QTest::newRow("first code in the table wins")
        << Reply::raw("too_many_attempts after invalid_code", 400) << "验证码错误";
    QTest::newRow("other code") << Reply::json(QJsonObject{{"error", "nope"}}, 400) << failed;
    QTest::newRow("429 without code") << Reply::empty(429) << failed;
    QTest::newRow("reply without token") << Reply::json(QJsonObject{{"ok", true}}) << failed;
    QTest::newRow("reply not JSON") << Reply::raw("hello") << failed;
    QTest::newRow("dropped connection") << Reply::drop() << failed;
}

// Typing the sixth digit submits without a click. After a refusal, the code stays in both the
// field and the hidden line edit, the login button is enabled again, and no account fetch happens.
void TestLogin::verifyRefusals()
{
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    LoginFixture f;
    f.reachCodeStep();
    f.h.service.setReply("POST", "/api/auth/sms/verify", reply);
    f.typeCode("135790");
    QVERIFY(f.model().busy());
    QVERIFY(f.settle());

    QCOMPARE(f.shownError(), message);
    QCOMPARE(f.model().step(), LoginModel::Step::code);
    QCOMPARE(f.codeField()->text(), "135790");
    QCOMPARE(f.codeField()->lineEdit()->text(), "135790");
    QVERIFY(f.button("loginButton")->isEnabled());
    QCOMPARE(f.button("loginButton")->text(), "登录");
    QCOMPARE(f.successes, 0);
    QVERIFY(f.window->isVisible());
    QVERIFY(!f.h.auth.isSignedIn());
    QVERIFY(f.h.service.requests("GET", "/api/me").isEmpty());

    // The login button sends the same code again.
    const auto before = f.verifies().size();
    f.h.service.setReply("POST", "/api/auth/sms/verify", Reply::json(QJsonObject{{"error", "nope"}}, 400));
    f.click("loginButton");
    QCOMPARE(f.model().error(), "");
    QVERIFY(f.settle());
    QCOMPARE(f.verifies().size(), before + 1);
    QCOMPARE(f.verifies().last().json().value("code").toString(), "135790");
}

// noService and failWrites configure the fake secret store. message is the AuthStoreError
// description shown for each case, and advice is a phrase that description must contain.
void TestLogin::keyringTroubleIsNamed_data()
{
    QTest::addColumn<bool>("noService");
    QTest::addColumn<bool>("failWrites");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("advice");
    QTest::newRow("no Secret Service")
        << true << false << AuthStoreError(AuthStoreError::Kind::noKeyring).description()
        << "No keyring is available";
    QTest::newRow("keyring refuses")
        << false << true << AuthStoreError(AuthStoreError::Kind::keychainWriteFailed).description()
        << "Unlock the keyring";
}

void TestLogin::keyringTroubleIsNamed()
{
    QFETCH(bool, noService);
    QFETCH(bool, failWrites);
    QFETCH(QString, message);
    QFETCH(QString, advice);
    LoginFixture f;
    f.reachCodeStep();
    // Set only after the code step is reached, so the fault hits storing the token after a
    // successful verify.
    f.h.secrets.noService = noService;
    f.h.secrets.failWrites = failWrites;
    f.typeCode("135790");
    QVERIFY(f.settle());
    QCOMPARE(f.shownError(), message);
    QVERIFY(message.contains(advice));
    QCOMPARE(f.successes, 0);
    QVERIFY(!f.h.auth.isSignedIn());
}

// A stalled reply never answers. While the request is open, another digit and a click on the login
// button must send nothing and change nothing.
void TestLogin::keystrokesDuringVerificationAreIgnored()
{
    LoginFixture f;
    f.reachCodeStep();
    f.h.service.setReply("POST", "/api/auth/sms/verify", Reply::stall());
    f.typeCode("112233");
    QVERIFY(QTest::qWaitFor([&] { return f.verifies().size() == 1; }, 10000));
    f.typeCode("4");
    f.click("loginButton");
    // Nothing to wait for: a second request, were one sent, would reach the service by now.
    QTest::qWait(50);
    QCOMPARE(f.verifies().size(), 1);
    QCOMPARE(f.codeField()->text(), "112233");

    // The service never answers: the request times out and the view says so.
    f.h.clock.advance(15s);
    QVERIFY(f.settle());
    QCOMPARE(f.shownError(), "登录失败，请稍后再试");

    // A keystroke into the full field after the failure submits the same code again.
    f.h.service.setReply("POST", "/api/auth/sms/verify",
                         Reply::json(QJsonObject{{"error", "invalid_code"}}, 400));
    // The field is already full, so this keystroke changes no digit; it only resubmits 112233.
    f.typeCode("5");
    QVERIFY(f.settle());
    QCOMPARE(f.verifies().size(), 2);
    QCOMPARE(f.verifies().last().json().value("code").toString(), "112233");
    QCOMPARE(f.shownError(), "验证码错误");
}

// Digits typed before a resend survive it. The link stays disabled until the full 60 s have
// passed, and a successful resend restarts the countdown at 60.
void TestLogin::resendKeepsDigitsAndRestartsCountdown()
{
    LoginFixture f;
    f.reachCodeStep();
    f.typeCode("123");
    f.h.clock.advance(30s);
    f.click("resendLink"); // still counting down: disabled
    QCOMPARE(f.sends().size(), 1);
    f.h.clock.advance(30s);
    QCOMPARE(f.button("resendLink")->text(), "重新发送");
    f.click("resendLink");
    QVERIFY(f.model().busy());
    QVERIFY(!f.button("resendLink")->isEnabled());
    QVERIFY(f.settle());
    QCOMPARE(f.sends().size(), 2);
    QCOMPARE(f.model().step(), LoginModel::Step::code);
    QCOMPARE(f.codeField()->text(), "123");
    QCOMPARE(f.button("resendLink")->text(), "60 秒后重发");
    f.h.clock.advance(1s);
    QCOMPARE(f.model().cooldown(), 59);
}

// A failed resend keeps the code form and the typed digits, shows the network message and starts
// no cooldown, so the link is usable at once.
void TestLogin::failedResendStaysOnCodeForm()
{
    LoginFixture f;
    f.reachCodeStep();
    f.typeCode("12");
    f.h.clock.advance(60s);
    f.h.service.setReply("POST", "/api/auth/sms/send", Reply::raw("down", 503));
    f.click("resendLink");
    QVERIFY(f.settle());
    QCOMPARE(f.model().step(), LoginModel::Step::code);
    QCOMPARE(f.shownError(), "发送失败，请检查网络");
    QCOMPARE(f.codeField()->text(), "12");
    QCOMPARE(f.model().cooldown(), 0);
    QVERIFY(f.button("resendLink")->isEnabled());
}

// Going back clears the code and the countdown but keeps the number. Advancing the clock
// afterwards must not start counting again. The next send opens an empty code form.
void TestLogin::goingBackResetsCountdown()
{
    LoginFixture f;
    f.reachCodeStep();
    f.typeCode("9876");
    f.h.clock.advance(5s);
    f.click("backLink");
    QCOMPARE(f.model().step(), LoginModel::Step::phone);
    QCOMPARE(f.model().code(), "");
    QCOMPARE(f.codeField()->text(), "");
    QCOMPARE(f.model().cooldown(), 0);
    QCOMPARE(f.phoneField()->text(), validPhone);
    QCOMPARE(f.label("title")->text(), "登录 声笺");
    QVERIFY(f.button("sendButton")->isEnabled());
    QCOMPARE(f.button("sendButton")->text(), "获取验证码");
    QVERIFY(QTest::qWaitFor([&] { return f.window->focusWidget() == f.phoneField()->lineEdit(); }));
    f.h.clock.advance(5s);
    QCOMPARE(f.model().cooldown(), 0);

    f.click("sendButton");
    QVERIFY(f.settle());
    QCOMPARE(f.sends().size(), 2);
    QCOMPARE(f.model().step(), LoginModel::Step::code);
    QCOMPARE(f.codeField()->text(), ""); // the code form starts empty
}

// The back link works while verification is pending. The phone form's send button then shows the
// sending state, because the model is still busy.
void TestLogin::goingBackDuringVerification()
{
    LoginFixture f;
    f.reachCodeStep();
    f.h.service.setReply("POST", "/api/auth/sms/verify", Reply::stall());
    f.typeCode("555555");
    QVERIFY(f.model().busy());
    f.click("backLink"); // never disabled
    QCOMPARE(f.model().step(), LoginModel::Step::phone);
    QVERIFY(!f.button("sendButton")->isEnabled()); // busy
    QCOMPARE(f.button("sendButton")->text(), "发送中…");
    f.h.clock.advance(15s);
    QVERIFY(f.settle());
    // The verification ends with its message, shown in the phone form.
    QCOMPARE(f.shownError(), "登录失败，请稍后再试");
    QVERIFY(f.button("sendButton")->isEnabled());
}

// Closing stops the countdown's timer. The next show() builds a new window whose model starts at
// the phone step with no cooldown.
void TestLogin::closingStopsCountdown()
{
    LoginFixture f;
    f.reachCodeStep();
    f.h.clock.advance(3s);
    QCOMPARE(f.model().cooldown(), 57);
    f.window->close();
    QCOMPARE(f.h.clock.activeTimerCount(), 0);
    // A window asked for after closing is a new one, starting afresh.
    f.controller.show();
    QVERIFY(f.controller.window() != nullptr);
    QVERIFY(f.controller.window() != f.window.data());
    auto* fresh = f.controller.window()->findChild<LoginView*>();
    QCOMPARE(fresh->model().step(), LoginModel::Step::phone);
    QCOMPARE(fresh->model().cooldown(), 0);
}

void TestLogin::countdownRunsOnWhileHidden_data()
{
    QTest::addColumn<WindowAction>("away");
    QTest::addColumn<WindowAction>("back");
    QTest::newRow("hidden") << &QWidget::hide << &QWidget::show;
    QTest::newRow("minimised") << &QWidget::showMinimized << &QWidget::showNormal;
}

// A 429 starts a 60 s cooldown. The remaining time is shown rounded up to whole seconds, counted
// from when the cooldown started: after 2.5 s, 57.5 s remain and the button shows 58. Another 30 s
// while away leaves 27.5 s, shown as 28. The next 500 ms reaches exactly 27.
void TestLogin::countdownRunsOnWhileHidden()
{
    QFETCH(WindowAction, away);
    QFETCH(WindowAction, back);
    LoginFixture f;
    f.h.service.setReply("POST", "/api/auth/sms/send", Reply::raw("slow down", 429));
    f.typePhone(validPhone);
    f.click("sendButton");
    QVERIFY(f.settle());
    f.h.clock.advance(2500ms);
    QCOMPARE(f.button("sendButton")->text(), "58 秒后可重发");

    (f.window.data()->*away)();
    // While the window is hidden or minimised, no clock timer is active.
    QCOMPARE(f.h.clock.activeTimerCount(), 0); // nothing ticks for a window nobody sees
    f.h.clock.advance(30s);
    (f.window.data()->*back)();
    // The countdown went on meanwhile and keeps to whole seconds of its own start.
    QCOMPARE(f.button("sendButton")->text(), "28 秒后可重发");
    f.h.clock.advance(500ms);
    QCOMPARE(f.model().cooldown(), 27);
    f.h.clock.advance(26s);
    QCOMPARE(f.model().cooldown(), 1);
    QVERIFY(!f.button("sendButton")->isEnabled());
    f.h.clock.advance(1s);
    QCOMPARE(f.button("sendButton")->text(), "获取验证码");
    QVERIFY(f.button("sendButton")->isEnabled());
    QCOMPARE(f.h.clock.activeTimerCount(), 0);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
