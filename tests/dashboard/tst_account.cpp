#include "DashboardFixture.h"
#include "dashboard/AccountPage.h"
#include "dashboard/DashboardState.h"
#include "dashboard/PlainTextEditor.h"
#include "dashboard/ReportForm.h"
#include "dashboard/ReportSheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The account page over the dashboard fixture: the phone as the account record holds it, the
// feedback section only with a record, the report sheet it presents, the web account centre and
// logging out.
class TestAccount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void phoneAndFeedbackFollowTheAccountRecord();
    void reportSheetComesAndGoesWithTheFlag();
    void webAccountAndLogOutAskTheApplication();
};

namespace {
AuthStore::CachedUser user(const QString& phone)
{
    AuthStore::CachedUser u;
    u.id = QStringLiteral("u1");
    u.phone = phone;
    return u;
}
} // namespace

void TestAccount::phoneAndFeedbackFollowTheAccountRecord()
{
    DashboardFixture f;
    DashboardState state(true);
    AccountPage page(f.context(), state);
    page.show();
    QCOMPARE(page.phoneText(), QStringLiteral("-"));
    QVERIFY(!page.showsFeedback());

    // As the sign-in stores it, then as a refresh returns it: shown as held, never formatted.
    f.auth.setUser(user(QStringLiteral("138****8000")));
    QCOMPARE(page.phoneText(), QStringLiteral("138****8000"));
    QVERIFY(page.showsFeedback());
    f.auth.setUser(user(QStringLiteral("<b>13800138000</b>")));
    QCOMPARE(page.phoneText(), QStringLiteral("<b>13800138000</b>"));
    for (auto* label : page.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);

    f.auth.setUser(std::nullopt);
    QCOMPARE(page.phoneText(), QStringLiteral("-"));
    QVERIFY(!page.showsFeedback());
}

void TestAccount::reportSheetComesAndGoesWithTheFlag()
{
    DashboardFixture f;
    f.auth.setUser(user(QStringLiteral("138****8000")));
    DashboardState state(true);
    QWidget window;
    auto* page = new AccountPage(f.context(), state, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(page->reportButton(), Qt::LeftButton);
    QVERIFY(state.showReportSheet());
    QPointer<ReportSheet> sheet = page->reportSheet();
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    sheet->form()->editor()->insertPlainText(QStringLiteral("draft"));

    // Cancel asks the page, which takes the sheet down.
    QTest::mouseClick(sheet->form()->cancelButton(), Qt::LeftButton);
    QVERIFY(!state.showReportSheet());
    QVERIFY(!page->reportSheet());
    QVERIFY(QTest::qWaitFor([&] { return sheet.isNull(); }));

    // The next one starts empty.
    QTest::mouseClick(page->reportButton(), Qt::LeftButton);
    QVERIFY(page->reportSheet());
    QCOMPARE(page->reportSheet()->content(), QString());
    // Escape goes the same way.
    QTest::keyClick(page->reportSheet(), Qt::Key_Escape);
    QVERIFY(!state.showReportSheet());
    QVERIFY(!page->reportSheet());
}

void TestAccount::webAccountAndLogOutAskTheApplication()
{
    DashboardFixture f;
    f.auth.setUser(user(QStringLiteral("138****8000")));
    DashboardState state(true);
    AccountPage page(f.context(), state);
    QSignalSpy signOuts(&page, &AccountPage::signOutRequested);
    page.show();
    QTest::mouseClick(page.webAccountButton(), Qt::LeftButton);
    QTest::mouseClick(page.webAccountButton(), Qt::LeftButton);
    // Through the web hand-off; no token is held, so the plain page.
    const QUrl accountCentre(QStringLiteral("https://web.example/account/"));
    QTRY_COMPARE(f.urlOpener.opened, QList<QUrl>({accountCentre, accountCentre}));
    QCOMPARE(signOuts.size(), 0);
    QTest::mouseClick(page.logOutButton(), Qt::LeftButton);
    QCOMPARE(signOuts.size(), 1);
}

QTEST_MAIN(TestAccount)
#include "tst_account.moc"
