#include "FakeClipboard.h"
#include "ServiceHarness.h"
#include "app/Application.h"
#include "dashboard/HowtoPage.h"
#include "dashboard/TranscriptionHistoryRow.h"
#include "dashboard/TranscriptionHistoryView.h"
#include "dashboard/UsageList.h"
#include "dashboard/UsageLoadMoreStrip.h"
#include "dashboard/UsagePage.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "foundation/TranscriptionHistory.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// Screenshots of the account and data pages and the recent-transcriptions window, read back from
// a real X server, one file per state.
class TestPageScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Application::applyLightAppearance(*qApp); }
    void howto();
    void usage();
    void history();

private:
    static void save(QWidget* window, const QString& name)
    {
        const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
        QVERIFY(!dir.isEmpty());
        QVERIFY(QDir().mkpath(dir));
        QCoreApplication::processEvents();
        window->repaint();
        QCoreApplication::processEvents();
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(QDir(dir).filePath(name)));
    }
};

namespace {

// The main window's page area: a scrolling column padded 24 on the page background.
struct PageFrame {
    QWidget window;
    QScrollArea* scroll;
    explicit PageFrame(QWidget* page)
    {
        window.resize(579, 620);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(&window);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette pal = content->palette();
        pal.setColor(QPalette::Window, Theme::bg());
        content->setPalette(pal);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(page);
        column->addStretch();
        scroll->setWidget(content);
        layout->addWidget(scroll);
        window.show();
    }
};

QJsonObject usageItem(int i)
{
    static const char* kinds[] = {"ASR", "ENHANCE", "TRANSLATE", "REWRITE", "CHAT", "SUMMARY"};
    return {{"id", QStringLiteral("u%1").arg(i)},
            {"kind", kinds[i % 6]},
            {"charsOut", 17 + i * 131},
            {"audioSec", 3},
            {"createdAt",
             QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(-i * 97).toString(Qt::ISODate)}};
}

Reply usagePage(int from, int count, const std::optional<QString>& cursor)
{
    QJsonArray items;
    for (int i = from; i < from + count; ++i)
        items.append(usageItem(i));
    QJsonObject body{{"items", items}};
    if (cursor)
        body.insert("nextCursor", *cursor);
    return Reply::json(body);
}

} // namespace

void TestPageScreenshots::howto()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    Settings settings(defaults);
    settings.applyShortcutDefaults(Settings::KeyboardType::windows);
    PageFrame frame(new HowtoPage(settings, {}));
    QVERIFY(QTest::qWaitForWindowExposed(&frame.window));
    save(&frame.window, QStringLiteral("main-howto.png"));
}

void TestPageScreenshots::usage()
{
    ServiceHarness h;
    h.signIn();
    h.service.setHandler("GET", "/api/me/usage", [](const FakeKovaService::Request& r) {
        if (r.query().queryItemValue("cursor").isEmpty())
            return usagePage(0, 50, QStringLiteral("p2"));
        return usagePage(50, 50, QStringLiteral("p3"));
    });
    auto* page = new UsagePage;
    PageFrame frame(page);
    QVERIFY(QTest::qWaitForWindowExposed(&frame.window));
    QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }));
    page->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return !page->isLoadingMore(); }));
    QCOMPARE(page->entries().size(), 100);
    save(&frame.window, QStringLiteral("main-usage-list.png"));
    // The end of the list: the load-more strip.
    frame.scroll->verticalScrollBar()->setValue(frame.scroll->verticalScrollBar()->maximum());
    h.service.queueReply("GET", "/api/me/usage", Reply::stall());
    page->loadMore();
    save(&frame.window, QStringLiteral("main-usage-loading-more.png"));
}

void TestPageScreenshots::history()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    ManualClock clock;
    TranscriptionHistory history(defaults, clock);
    FakeClipboard clipboard;
    {
        TranscriptionHistoryView view(history, clipboard, clock);
        view.resize(560, 520);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        save(&view, QStringLiteral("history-empty.png"));
    }
    history.save(QStringLiteral("今天下午三点和产品组开会，讨论新版本的发布计划。"), true);
    clock.advance(95s);
    QString longText;
    for (int i = 0; i < 8; ++i)
        longText += QStringLiteral("这是一段很长的转写文字，用来看列表里最多显示四行之后的省略效果。");
    history.save(longText, false);
    clock.advance(3720s);
    history.save(QStringLiteral("<b>Markup</b> stays as typed."), true);
    clock.advance(7s);
    TranscriptionHistoryView view(history, clipboard, clock);
    view.resize(560, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.rows()[1]->copyButton(), Qt::LeftButton);
    save(&view, QStringLiteral("history-list.png"));
}

QTEST_MAIN(TestPageScreenshots)
#include "tst_page_screenshots.moc"
