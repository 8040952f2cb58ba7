/*
 * Drives ReportSheet against the harness's service: Fixture signs in, counts closeRequested
 * emissions and reads the POST /api/me/report requests that the service recorded. A data table
 * covers, for each typed description, contact and reply, what the form allows, the counter, the
 * JSON body sent and the error shown. Other cases check the service's daily limit, that queued
 * presses send one request, and that a reply held until the sheet is destroyed goes nowhere. The
 * rest cover the placeholder, closeRequested as the result of every way of closing, and where Tab
 * and Backtab move focus from the description.
 */
#include "ServiceHarness.h"
#include "dashboard/PlainTextEditor.h"
#include "dashboard/ReportForm.h"
#include "dashboard/ReportSheet.h"
#include "dashboard/ReportSuccess.h"
#include "foundation/Settings.h"
#include "ui/PlainTextLabel.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// Registered so the expected request body can be a data column, where an empty optional means no
// request at all.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
// The control of the form that a row expects to have the keyboard.
using FormControl = std::function<QWidget*(ReportForm*)>;
// A std::function needs this declaration before QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(FormControl)

// The feedback report sheet against the fake service: what can be submitted, what is sent, what
// each failure shows, and that a report goes out once.
class TestReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void submitAndOutcome_data();
    void submitAndOutcome();
    void dailyLimitOfTheService();
    void fastPressesSendOneReport();
    void sheetClosedWhileSendingTakesNoResult();
    void placeholderShowsTheShortcutUntilEditingOrText();
    void closingAlwaysAsksThePresenter();
    void tabLeavesTheDescription_data();
    void tabLeavesTheDescription();

private:
    // Member order matters: settings is initialised from h.defaults, and the sheet is built from
    // settings and h.api() after signIn, so every test starts signed in with its own service.
    struct Fixture {
        ServiceHarness h;
        Settings settings{h.defaults};
        int closes = 0;
        std::unique_ptr<ReportSheet> sheet;
        Fixture()
        {
            h.signIn();
            sheet = std::make_unique<ReportSheet>(settings, h.api());
            // closeRequested is only counted here; nothing hides or deletes the sheet, which is
            // how the tests can see that it stays visible.
            QObject::connect(sheet.get(), &ReportSheet::closeRequested, sheet.get(), [this] { ++closes; });
        }
        ReportForm* form() const { return sheet->form(); }
        void type(const QString& content, const QString& contact = {})
        {
            // The description is inserted in one step without key events, while the contact goes
            // key by key through the line edit's own key handling.
            form()->editor()->insertPlainText(content);
            if (!contact.isEmpty())
                QTest::keyClicks(form()->contactField(), contact);
        }
        // Counts only POSTs to the report path, that is, the reports the service has received.
        int reports() const { return h.service.requests("POST", "/api/me/report").size(); }
        bool settled() const
        {
            // Waits up to 10 s for the sheet to stop being busy and returns false on time-out, so
            // callers wrap it in QVERIFY.
            return QTest::qWaitFor([this] { return !sheet->isBusy(); }, 10000);
        }
    };
};

namespace {
// Gives count ASCII letters cycling a to z, one character and one UTF-16 unit each; graphemes(28)
// is the alphabet followed by "ab".
QString graphemes(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString(QChar(u'a' + i % 26));
    return text;
}
// A family of four joined into one character.
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
} // namespace

void TestReport::submitAndOutcome_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<std::optional<Reply>>("reply"); // none: the default route
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<std::optional<QByteArray>>("sent"); // the request body, none: no request
    QTest::addColumn<QString>("error");                  // empty: none
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("signedOut"); // the answer ends the session

    using R = std::optional<Reply>;
    using S = std::optional<QByteArray>;
    // The counter counts the untrimmed text, four characters here, while the button stays disabled
    // because nothing remains after trimming.
    QTest::newRow("blank") << "  \n "
                           << "" << true << R() << false << "4 / 2000" << S() << "" << false << false;
    // Three characters still enable the button; the length rule is applied on submit, which shows
    // the too-short message and sends nothing.
    QTest::newRow("too short") << "abc"
                               << "" << true << R() << true << "3 / 2000" << S() << "内容太短，至少 5 个字"
                               << false << false;
    // The counter shows 7 for the raw text, while the body carries the trimmed "12345"; a contact
    // of spaces only is left out of the body.
    QTest::newRow("five after trimming")
        << " 12345 "
        << "  " << true << R() << true << "7 / 2000" << S(R"({"content":"12345"})") << "" << true << false;
    // The contact is trimmed to "wx1" and sent next to the content.
    QTest::newRow("contact") << "问题描述文本"
                             << " wx1 " << true << R() << true << "6 / 2000"
                             << S(R"({"contact":"wx1","content":"问题描述文本"})") << "" << true << false;
    // Two joined emoji are 22 UTF-16 units yet count as 2 and are refused as too short, so both
    // the counter and the length rule count displayed characters.
    QTest::newRow("two joined emoji") << kFamily + kFamily << "" << true << R() << true << "2 / 2000" << S()
                                      << "内容太短，至少 5 个字" << false << false;
    // 2500 letters go past the counter's 2000 but leave the button enabled and are sent whole.
    QTest::newRow("longer than the counter says")
        << graphemes(2500) << "" << true << R() << true << "2500 / 2000"
        << S(QJsonDocument(QJsonObject{{"content", graphemes(2500)}}).toJson(QJsonDocument::Compact)) << ""
        << true << false;
    // A 429 naming report_daily_limit_reached shows a fixed message instead of the body.
    QTest::newRow("daily limit") << "问题描述文本"
                                 << "" << true
                                 << R(Reply::json(QJsonObject{{"error", "report_daily_limit_reached"}}, 429))
                                 << true << "6 / 2000" << S(R"({"content":"问题描述文本"})")
                                 << "今日反馈次数已达上限（5 条 / 天）" << false << false;
    // A raw 500 body is appended to the failure prefix as it came; with the plain-text label
    // format checked below, the tags stay visible as characters.
    QTest::newRow("markup body") << "问题描述文本"
                                 << "" << true << R(Reply::raw("<b>boom</b>", 500)) << true << "6 / 2000"
                                 << S(R"({"content":"问题描述文本"})") << "提交失败：<b>boom</b>" << false
                                 << false;
    // A JSON error body is shown as received text, not read for a message field.
    QTest::newRow("JSON body as received")
        << "问题描述文本"
        << "" << true << R(Reply::json(QJsonObject{{"detail", "x"}}, 502)) << true << "6 / 2000"
        << S(R"({"content":"问题描述文本"})") << R"(提交失败：{"detail":"x"})" << false << false;
    // A body that is not UTF-8 leaves the prefix with nothing after it.
    QTest::newRow("body not UTF-8") << "问题描述文本"
                                    << "" << true << R(Reply::raw("\xff\xfe\xfd", 500)) << true << "6 / 2000"
                                    << S(R"({"content":"问题描述文本"})") << "提交失败：" << false << false;
    // A 401 with token_invalid shows the expired-login message and also ends the session.
    QTest::newRow("rejected") << "问题描述文本"
                              << "" << true << R(Reply::json(QJsonObject{{"error", "token_invalid"}}, 401))
                              << true << "6 / 2000" << S(R"({"content":"问题描述文本"})")
                              << "登录已过期，请重新登录后重试" << false << true;
    // With no stored token the same message appears without any request being made.
    QTest::newRow("no token") << "问题描述文本"
                              << "" << false << R() << true << "6 / 2000" << S()
                              << "登录已过期，请重新登录后重试" << false << false;
}

void TestReport::submitAndOutcome()
{
    QFETCH(QString, content);
    QFETCH(QString, contact);
    QFETCH(bool, signedIn);
    QFETCH(std::optional<Reply>, reply);
    QFETCH(bool, enabled);
    QFETCH(QString, counter);
    QFETCH(std::optional<QByteArray>, sent);
    QFETCH(QString, error);
    QFETCH(bool, done);
    QFETCH(bool, signedOut);
    Fixture f;
    // Removing the stored JWT means the sheet finds no token when it submits.
    if (!signedIn)
        f.h.auth.deleteSecret(AuthStore::jwtAccount);
    if (reply)
        f.h.service.setReply("POST", "/api/me/report", *reply);
    f.sheet->show();
    f.type(content, contact);
    QCOMPARE(f.sheet->content(), content);
    QCOMPARE(f.form()->counterText(), counter);
    QCOMPARE(f.form()->submitButton()->isEnabled(), enabled);
    // A click on a disabled button submits nothing.
    QTest::mouseClick(f.form()->submitButton(), Qt::LeftButton);
    QVERIFY(f.settled());
    // Waiting until the count matches 0 or 1 lets a request still in flight arrive; the exact
    // compare that follows catches an extra one.
    QVERIFY(QTest::qWaitFor([&] { return f.reports() == int(sent.has_value()); }));
    const auto reports = f.h.service.requests("POST", "/api/me/report");
    QCOMPARE(reports.size(), int(sent.has_value()));
    // Serialising the received JSON again in compact form makes the compare independent of spacing
    // and key order; QJsonObject keeps keys sorted, which is why "contact" comes before "content"
    // in the expected bodies.
    const std::optional<QByteArray> body =
        reports.isEmpty()
            ? std::nullopt
            : std::optional(QJsonDocument(reports.first().json()).toJson(QJsonDocument::Compact));
    QCOMPARE(body, sent);
    QCOMPARE(f.sheet->isDone(), done);
    // The session ends only in a signed-in row whose reply ends it; a row without a token stays
    // signed out.
    QCOMPARE(f.h.signedIn(), signedIn && !signedOut);
    if (done) {
        QVERIFY(f.sheet->success());
        // Success swaps in the success view at successHeight, while each failure keeps the form at
        // formHeight.
        QCOMPARE(f.sheet->size(), QSize(ReportSheet::width, ReportSheet::successHeight));
        return;
    }
    QCOMPARE(f.sheet->size(), QSize(ReportSheet::width, ReportSheet::formHeight));
    QCOMPARE(f.form()->errorText(), error);
    // Plain-text format keeps markup from a reply such as "<b>boom</b>" from being rendered.
    QCOMPARE(f.form()->errorLabel()->textFormat(), Qt::PlainText);
    // What the user typed stays for another try.
    QCOMPARE(f.form()->editor()->toPlainText(), content);
    QCOMPARE(f.form()->contactField()->text(), contact);
}

void TestReport::dailyLimitOfTheService()
{
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    // reportDailyLimit + 1 reports, each from a fresh sheet over one harness, so the service's
    // count carries across sheets and only the last is refused.
    for (int i = 1; i <= FakeKovaService::reportDailyLimit + 1; ++i) {
        ReportSheet sheet(settings, h.api());
        sheet.form()->editor()->insertPlainText(QStringLiteral("第 %1 个问题的描述").arg(i));
        // submit() is called directly, with the sheet never shown and no button involved.
        sheet.submit();
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isBusy(); }, 10000));
        if (i <= FakeKovaService::reportDailyLimit) {
            QVERIFY2(sheet.isDone(), qPrintable(QString::number(i)));
        } else {
            QVERIFY(!sheet.isDone());
            QCOMPARE(sheet.error(), QStringLiteral("今日反馈次数已达上限（5 条 / 天）"));
        }
    }
}

void TestReport::fastPressesSendOneReport()
{
    Fixture f;
    // Reply::stall keeps the request open, so the sheet stays busy and every later press meets a
    // sheet that is already sending.
    f.h.service.setReply("POST", "/api/me/report", Reply::stall());
    f.sheet->show();
    f.type(QStringLiteral("问题描述文本"));
    QPushButton* submit = f.form()->submitButton();
    // Presses that arrive together, before the first one has taken effect.
    QMetaObject::invokeMethod(submit, &QPushButton::click, Qt::QueuedConnection);
    QMetaObject::invokeMethod(submit, &QPushButton::click, Qt::QueuedConnection);
    QMetaObject::invokeMethod(f.sheet.get(), &ReportSheet::submit, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&] { return f.reports() == 1; }));
    // No second report may follow: a fixed wait, as nothing is to happen.
    QTest::qWait(100);
    QCOMPARE(f.reports(), 1);
    // While sending, submit shows its busy label and is disabled, cancel is disabled, and close
    // stays enabled and still emits closeRequested.
    QVERIFY(f.sheet->isBusy());
    QCOMPARE(submit->text(), QStringLiteral("提交中…"));
    QVERIFY(!submit->isEnabled());
    QVERIFY(!f.form()->cancelButton()->isEnabled());
    QVERIFY(f.form()->closeButton()->isEnabled());
    QTest::mouseClick(f.form()->closeButton(), Qt::LeftButton);
    QCOMPARE(f.closes, 1);

    // The stalled request ends with the client's time-out, shown like any other failure.
    f.h.clock.advance(60s);
    QVERIFY(f.settled());
    QCOMPARE(f.sheet->error(), KovaAPIError::networkUnavailable(QNetworkReply::TimeoutError).description());
    QVERIFY(submit->isEnabled());
    QCOMPARE(f.reports(), 1);
}

void TestReport::sheetClosedWhileSendingTakesNoResult()
{
    Fixture f;
    // The answer is held back until the sheet is gone.
    Reply late = Reply::events({R"({"ok":true})"});
    late.headers = {{"Content-Type", "application/json"}};
    late.holdChunks = true;
    f.h.service.setReply("POST", "/api/me/report", late);
    f.type(QStringLiteral("问题描述文本"));
    f.sheet->submit();
    // One held chunk proves the request reached the service before the sheet is destroyed.
    QVERIFY(QTest::qWaitFor([&] { return f.h.service.heldChunkCount() == 1; }));
    // The sheet is destroyed while waiting, then its answer is released into nothing; the test
    // passes if that causes no crash and no second request.
    f.sheet.reset();
    QCOMPARE(f.h.service.releaseChunks(), 1);
    // The answer reaches nothing that is gone: a fixed wait, as nothing is to happen.
    QTest::qWait(100);
    QCOMPARE(f.reports(), 1);
}

void TestReport::placeholderShowsTheShortcutUntilEditingOrText()
{
    Fixture f;
    // The second sheet is built after the transcribe shortcut is set, and its placeholder quotes
    // that shortcut.
    f.settings.setTranscribeShortcut({0, ShortcutConfig::controlMask, false, false});
    ReportSheet sheet(f.settings, f.h.api());
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    // Focus goes to the contact field first so the description starts out not editing and the
    // placeholder is shown.
    sheet.form()->contactField()->setFocus();
    QCoreApplication::processEvents();
    ReportForm* form = sheet.form();
    QCOMPARE(form->placeholderText(),
             QStringLiteral(
                 "例如：按 Ctrl + A 录音 5 秒后没有出文字，再按一次也没反应。重启 声笺 之后又正常了。"));
    QVERIFY(form->showsPlaceholder());

    // A click on the placeholder reaches the editor; editing hides it one turn later.
    QTest::mouseClick(form->editor()->viewport(), Qt::LeftButton, {}, QPoint(20, 12));
    QVERIFY(form->editor()->hasFocus());
    QCoreApplication::processEvents();
    QVERIFY(sheet.isDescriptionEditing());
    QVERIFY(!form->showsPlaceholder());

    QTest::keyClicks(form->editor(), QStringLiteral("x"));
    // With "x" typed, the placeholder stays hidden after editing ends.
    form->contactField()->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(!sheet.isDescriptionEditing());
    QVERIFY(!form->showsPlaceholder());

    // Emptied again and left: it comes back.
    form->editor()->setFocus();
    // Backspace removes the only character; leaving the now empty editor brings the placeholder
    // back after processEvents.
    QTest::keyClick(form->editor(), Qt::Key_Backspace);
    form->contactField()->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(form->showsPlaceholder());
}

void TestReport::closingAlwaysAsksThePresenter()
{
    Fixture f;
    f.sheet->show();
    QApplication::setActiveWindow(f.sheet.get());
    QVERIFY(QTest::qWaitForWindowActive(f.sheet.get()));
    // Escape, Cancel, close() and the success view's close button each add one closeRequested, and
    // the sheet stays visible because only the presenter dismisses it.
    QTest::keyClick(f.sheet.get(), Qt::Key_Escape);
    QCOMPARE(f.closes, 1);
    // The sheet does not go away by itself: the presenter dismisses it.
    QVERIFY(f.sheet->isVisible());
    QTest::mouseClick(f.form()->cancelButton(), Qt::LeftButton);
    QCOMPARE(f.closes, 2);
    f.sheet->close();
    QCOMPARE(f.closes, 3);

    // After three close requests the same sheet still submits and reaches the success view.
    f.type(QStringLiteral("问题描述文本"));
    f.sheet->submit();
    QVERIFY(f.settled());
    QTest::mouseClick(f.sheet->success()->closeButton(), Qt::LeftButton);
    QCOMPARE(f.closes, 4);
}

void TestReport::tabLeavesTheDescription_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<FormControl>("next");
    const FormControl contact = [](ReportForm* form) -> QWidget* { return form->contactField(); };
    // Backwards: the sheet itself, where the keyboard is when it opens.
    const FormControl sheet = [](ReportForm* form) -> QWidget* { return form->window(); };
    QTest::newRow("Tab") << QKeyCombination(Qt::Key_Tab) << contact;
    // Control+Tab also leaves the editor instead of inserting a tab; in every row the text stays
    // "ab".
    QTest::newRow("Control+Tab") << QKeyCombination(Qt::CTRL, Qt::Key_Tab) << contact;
    // With Shift held, Qt reports Tab as Key_Backtab, so the row sends that key.
    QTest::newRow("Shift+Tab") << QKeyCombination(Qt::SHIFT, Qt::Key_Backtab) << sheet;
    QTest::newRow("Control+Shift+Tab") << QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Backtab) << sheet;
}

void TestReport::tabLeavesTheDescription()
{
    QFETCH(QKeyCombination, key);
    QFETCH(FormControl, next);
    Fixture f;
    f.sheet->show();
    QApplication::setActiveWindow(f.sheet.get());
    QVERIFY(QTest::qWaitForWindowActive(f.sheet.get()));
    PlainTextEditor* editor = f.form()->editor();
    editor->setFocus();
    QVERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("ab"));

    // One press and release with the row's modifiers; focus has to land on the row's target.
    QTest::keyClick(editor, key.key(), key.keyboardModifiers());
    QCOMPARE(QApplication::focusWidget(), next(f.form()));
    QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
