#include "PanelFixture.h"
#include "TextFieldClient.h"
#include "X11PanelPlatform.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingView.h"

#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using TextField = TextFieldClient;

// The panel's resize animation has run to its end.
bool resizeDone(const FloatingPanel* panel)
{
    for (const auto* animation : panel->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
        if (animation->propertyName() == "animatedGeometry" &&
            (animation->state() == QAbstractAnimation::Running ||
             panel->geometry() != animation->endValue().toRect()))
            return false;
    return true;
}

} // namespace

// The floating panel on a real X server with a window manager: it never takes the focus from the
// window the user types in, and a preview applied from it is pasted into that window. Screenshots
// of its looks go to $TALVORI_SCREENSHOT_DIR.
class TestPanelX11 : public QObject, private PanelFixture<X11PanelPlatform> {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void showingThePanelLeavesTheFocusedWindowFocused();
    void applyFromTheKeyablePanelPastesIntoThePreviousWindow();
    void panelStaysOutOfTaskbars();
    void screenshots();

private:
    void shoot(const QString& name);
};

void TestPanelX11::init()
{
    buildFixture();
}

void TestPanelX11::cleanup()
{
    tearDownFixture();
}

void TestPanelX11::showingThePanelLeavesTheFocusedWindowFocused()
{
    TextField field;
    QVERIFY(field.start());
    QVERIFY(QTest::qWaitFor([&] { return activeWindow->current() == field.window; }, 5000));

    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // Give the window manager every chance to move the focus: a fixed wait, as nothing is to happen.
    QTest::qWait(300);
    QCOMPARE(activeWindow->current(), field.window);
    QVERIFY(!panel->isActiveWindow());

    // The user's keys still reach the field while the panel shows, changes and grows.
    state->setIsRecording(true);
    manager->view()->toggleExpanded();
    QVERIFY(QTest::qWaitFor([&] { return resizeDone(panel); }, 5000));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "typed"}), 0);
    QVERIFY(QTest::qWaitFor([&] { return field.text() == QStringLiteral("typed"); }, 3000));
    QCOMPARE(activeWindow->current(), field.window);

    // A click on the panel does not take the focus either.
    const QPoint centre = panel->geometry().center();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(centre.x()),
                                                           QString::number(centre.y() - 100), "click", "1"}),
             0);
    // The focus must stay: a fixed wait, as nothing is to happen.
    QTest::qWait(300);
    QCOMPARE(activeWindow->current(), field.window);
}

void TestPanelX11::panelStaysOutOfTaskbars()
{
    // The panel's states as the window manager keeps them, read by another program, the way a
    // taskbar reads them.
    const auto states = [this] {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(manager->panel()->winId()),
                     QStringLiteral("_NET_WM_STATE")});
        xprop.waitForFinished(10000);
        return QString::fromUtf8(xprop.readAllStandardOutput());
    };
    const auto outOfTaskbars = [&] {
        const QString now = states();
        return now.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
               now.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER")) &&
               now.contains(QLatin1String("_NET_WM_STATE_ABOVE")); // still above the other windows
    };
    manager->show(*state);
    QVERIFY(QTest::qWaitForWindowExposed(manager->panel()));
    QVERIFY2(QTest::qWaitFor(outOfTaskbars, 10000), qPrintable(states()));
    // A window manager drops a window's states when it is hidden: shown again, it stays out.
    manager->hide();
    QVERIFY(QTest::qWaitFor([&] { return !manager->panel()->isVisible(); }));
    manager->show(*state);
    QVERIFY(QTest::qWaitForWindowExposed(manager->panel()));
    QVERIFY2(QTest::qWaitFor(outOfTaskbars, 10000), qPrintable(states()));
}

void TestPanelX11::applyFromTheKeyablePanelPastesIntoThePreviousWindow()
{
    TextField field;
    QVERIFY(field.start());
    QVERIFY(QTest::qWaitFor([&] { return activeWindow->current() == field.window; }, 5000));
    settings->setPreviewBeforeInsert(true);
    manager->show(*state);
    QVERIFY(QTest::qWaitForWindowExposed(manager->panel()));
    state->setIsProcessing(true);
    state->setPartialTranscription(QStringLiteral("Hello from"));
    state->setIsProcessing(false);
    FloatingView* view = manager->view();
    QVERIFY(view->isExpanded());
    QVERIFY(manager->panel()->isKeyable());
    QCOMPARE(manager->previousApp(), field.window);
    QVERIFY(QTest::qWaitFor([&] { return resizeDone(manager->panel()); }, 5000));

    // The user clicks into the editor: now the panel has the keyboard.
    QPlainTextEdit* editor = view->editor();
    QVERIFY(editor);
    const QPoint inEditor = editor->viewport()->mapToGlobal(editor->viewport()->rect().center());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(inEditor.x()),
                                                           QString::number(inEditor.y()), "click", "1"}),
             0);
    QVERIFY(QTest::qWaitFor([&] { return activeWindow->current() == manager->panel()->winId(); }, 3000));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+End"}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", " the panel"}), 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return state->partialTranscription() == QStringLiteral("Hello from the panel"); }, 3000));

    auto* apply = view->findChild<QPushButton*>(QStringLiteral("applyButton"));
    QVERIFY(apply);
    const QPoint onApply = apply->mapToGlobal(apply->rect().center());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(onApply.x()),
                                                           QString::number(onApply.y()), "click", "1"}),
             0);
    QVERIFY(QTest::qWaitFor([&] { return activeWindow->current() == field.window; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return !history->entries().isEmpty(); }, 5000));
    QCOMPARE(field.text(), QStringLiteral("Hello from the panel"));
    QCOMPARE(history->entries().first().text, QStringLiteral("Hello from the panel"));
    QVERIFY(history->entries().first().inserted);
    QVERIFY(!manager->panel()->isKeyable());
    QCOMPARE(state->lastError(), std::nullopt);
}

void TestPanelX11::shoot(const QString& name)
{
    FloatingPanel* panel = manager->panel();
    // Animations settle (the looping ones never end): a fixed wait before the picture.
    QTest::qWait(450);
    const QString out = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    QVERIFY(!out.isEmpty());
    QDir().mkpath(out);
    // What the X server shows, with a little of the desktop around the panel.
    const QRect area = panel->geometry().adjusted(-16, -16, 16, 16);
    const QPixmap shot = panel->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QDir(out).filePath(name)));
}

void TestPanelX11::screenshots()
{
    settings->setFloatingWindowPosition(FloatingWindowPosition::bottomCenter);
    microphone->current = MicrophoneAccess::Status::authorized;
    recorder->checkPermission();
    capture->average = -14;
    capture->peak = -6;
    QVERIFY(!recorder->startRecording().isEmpty());
    state->setRecordingStartTime(QDateTime::currentDateTimeUtc().addSecs(-7));
    state->setIsRecording(true);
    manager->show(*state);
    QVERIFY(QTest::qWaitForWindowExposed(manager->panel()));
    shoot(QStringLiteral("panel-recording-pill.png"));
    manager->view()->toggleExpanded();
    QTest::qWait(1100); // let the level history scroll in: the time itself is the point
    shoot(QStringLiteral("panel-recording-card.png"));
    recorder->cancelRecording();

    state->setIsRecording(false);
    state->setRecordingStartTime(std::nullopt);
    state->setProcessingStage(QStringLiteral("Thinking..."));
    state->setProcessingProgress(0.7);
    state->setIsProcessing(true);
    manager->show(*state);
    shoot(QStringLiteral("panel-processing-pill.png"));
    manager->view()->toggleExpanded();
    shoot(QStringLiteral("panel-processing-card.png"));

    state->setIsProcessing(false);
    state->setProcessingStage(QString());
    state->setLastError(QStringLiteral("无法连接到服务器，请检查网络后重试。"));
    manager->show(*state);
    shoot(QStringLiteral("panel-error-pill.png"));
    manager->view()->toggleExpanded();
    shoot(QStringLiteral("panel-error-card.png"));

    state->setLastError(std::nullopt);
    settings->setPreviewBeforeInsert(true);
    manager->show(*state);
    state->setIsProcessing(true);
    state->setPartialTranscription(QStringLiteral("明天下午三点在会议室讨论 Talvori 的发布计划。"));
    state->setProcessingStage(QStringLiteral("Ready to apply"));
    state->setIsProcessing(false);
    shoot(QStringLiteral("panel-preview-card.png"));
}

QTEST_MAIN(TestPanelX11)
#include "tst_panel_x11.moc"
