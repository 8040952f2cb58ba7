#include "DesktopHelpers.h"
#include "ServiceHarness.h"
#include "app/Application.h"
#include "app/LoginWindowController.h"
#include "login/LoginModel.h"
#include "login/LoginView.h"
#include "login/SegmentedNumberField.h"
#include "platform/linux/QtScreenGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

// The login window on a real X server with a window manager: it opens centred on the screen,
// takes the keyboard, and real key presses (XTEST, as a user's keyboard) reach its digit boxes.
class TestLoginWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Application::applyLightAppearance(*qApp); }
    void typedOnTheRealKeyboardAndShown();
    void withAKeyringThereIsNoNotice();
    void withoutAKeyringTheWindowSaysWhy();
    void aKeyringThatCannotBeOpenedIsSaid();

private:
    // Opens the login window once the keyring of h has said whether it exists (keyring: as h was
    // built).
    static void openOnceTheKeyringAnswered(ServiceHarness& h, bool keyring,
                                           LoginWindowController& controller);
    static void save(QWidget* window, const QString& name)
    {
        const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
        QVERIFY(!dir.isEmpty());
        QVERIFY(QDir().mkpath(dir));
        // What the X server shows, not a re-rendering of the widgets: paint now, then read it back.
        window->repaint();
        QCoreApplication::processEvents();
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(QDir(dir).filePath(name)));
    }
};

void TestLoginWindow::typedOnTheRealKeyboardAndShown()
{
    ServiceHarness h;
    QtScreenGeometry screens;
    LoginWindowController controller(screens);
    controller.setLoginViewFactory([&] { return new LoginView(h.clock, h.api(), h.auth); });
    controller.show();
    QPointer<QWidget> window = controller.window();
    QVERIFY(window);
    QVERIFY(waitForWindowActive(window));
    auto* view = window->findChild<LoginView*>();
    auto* phoneField = view->findChild<SegmentedNumberField*>("phoneField");

    const QRect area = window->screen()->availableGeometry();
    const QPoint offCentre = window->frameGeometry().center() - area.center();
    QVERIFY2(offCentre.manhattanLength() <= 30,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(window->size(), QSize(480, 440));

    // The focus is on the hidden field, so the keyboard fills the boxes; letters are dropped.
    QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == phoneField->lineEdit(); }));
    QVERIFY(xdotool({"type", "--delay", "15", "138a0013 8000"}));
    QVERIFY(QTest::qWaitFor([&] { return view->model().phone() == "13800138000"; }, 10000));
    QVERIFY(view->findChild<QAbstractButton*>("sendButton")->isEnabled());
    QVERIFY(h.service.requests("POST", "/api/auth/sms/send").isEmpty());
    save(window, QStringLiteral("login-phone.png"));

    QTest::mouseClick(view->findChild<QAbstractButton*>("sendButton"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] { return view->model().step() == LoginModel::Step::code && !view->model().busy(); }, 10000));
    auto* codeField = view->findChild<SegmentedNumberField*>("codeField");
    QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == codeField->lineEdit(); }));
    QVERIFY(xdotool({"type", "--delay", "15", "2468"}));
    QVERIFY(QTest::qWaitFor([&] { return view->model().code() == "2468"; }, 10000));
    save(window, QStringLiteral("login-code.png"));

    QVERIFY(xdotool({"type", "--delay", "15", "10"}));
    QVERIFY(QTest::qWaitFor([&] { return controller.window() == nullptr; }, 10000));
    QVERIFY(h.auth.isSignedIn());
}

void TestLoginWindow::openOnceTheKeyringAnswered(ServiceHarness& h, bool keyring,
                                                 LoginWindowController& controller)
{
    QVERIFY(!h.auth.isSignedIn()); // asks the keyring
    // Until the keyring has answered whether it exists (a cancelled read says nothing and is
    // asked again at the next lookup).
    const bool answered = QTest::qWaitFor(
        [&] {
            if (h.auth.isKeyringPending())
                return false;
            if (h.auth.isKeyringAbsent() == !keyring)
                return true;
            h.auth.isSignedIn();
            return false;
        },
        10000);
    QVERIFY2(answered, "the keyring did not say whether it exists");
    controller.setLoginViewFactory([&] { return new LoginView(h.clock, h.api(), h.auth); });
    controller.show();
    QVERIFY(waitForWindowActive(controller.window()));
}

void TestLoginWindow::withAKeyringThereIsNoNotice()
{
    ServiceHarness h(/*keyring=*/true);
    QtScreenGeometry screens;
    LoginWindowController controller(screens);
    openOnceTheKeyringAnswered(h, true, controller);
    if (QTest::currentTestFailed())
        return;
    QPointer<QWidget> window = controller.window();
    auto* notice = window->findChild<QLabel*>(QStringLiteral("keyringNotice"));
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());
    window->close();
}

void TestLoginWindow::aKeyringThatCannotBeOpenedIsSaid()
{
    ServiceHarness h(ServiceHarness::Keyring::locked); // the token it may hold is not seen
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("keyring could not be read")));
    QtScreenGeometry screens;
    LoginWindowController controller(screens);
    openOnceTheKeyringAnswered(h, true, controller);
    if (QTest::currentTestFailed())
        return;
    QPointer<QWidget> window = controller.window();
    auto* notice = window->findChild<QLabel*>(QStringLiteral("keyringNotice"));
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(),
             QStringLiteral("The keyring could not be opened. Start or unlock it, or sign in again."));
    // Open again: the notice goes.
    h.secrets.failReads = false;
    QVERIFY(!h.auth.isSignedIn());
    QTRY_VERIFY(!notice->isVisible());
    window->close();
}

void TestLoginWindow::withoutAKeyringTheWindowSaysWhy()
{
    const QString why = AuthStoreError(AuthStoreError::Kind::noKeyring).description();
    ServiceHarness h(/*keyring=*/false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("keyring could not be read")));
    QtScreenGeometry screens;
    LoginWindowController controller(screens);
    openOnceTheKeyringAnswered(h, false, controller);
    if (QTest::currentTestFailed())
        return;
    QPointer<QWidget> window = controller.window();
    auto* notice = window->findChild<QLabel*>(QStringLiteral("keyringNotice"));
    QVERIFY(notice);
    // No Secret Service on this desktop: the window says at once, and in full, why a sign-in
    // cannot last.
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(), why);
    QVERIFY(notice->wordWrap());
    QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
    QVERIFY(window->rect().contains(notice->mapTo(window, notice->rect().bottomRight())));
    save(window, QStringLiteral("login-no-keyring.png"));
    window->close();
}

QTEST_MAIN(TestLoginWindow)
#include "tst_login_window.moc"
