/*
 * Builds the real Application over a fake platform and checks the floating panel it shows in two
 * cases. In the first, two files read at the start are corrupt, and the resulting two-line notice
 * must appear whole in the pill, with each line inside the title label's width and the panel
 * settled at the pill's size. In the second, the no-microphone card's sound-settings button must
 * ask the fake settings opener for the sound input pane. The fake is prepared for a signed-in
 * start before all tests, and again after the damaged-files test.
 */
#include "FakePlatform.h"
#include "app/Application.h"
#include "foundation/AppState.h"
#include "foundation/RecordingError.h"
#include "memory/MemoryStore.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingPill.h"
#include "panel/FloatingView.h"
#include "panel/FloatingWindowManager.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// The floating panel as the application builds it: what it tells at the start about files that
// could not be read, and where its no-microphone card's button leads.
class TestPanelApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_fake.prepareSignedInStart(); }
    // Delivers pending deleteLater calls, so objects one test's Application queued for deletion
    // are gone before the next test builds its own.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void filesSetAsideAtTheStartAreAllShownWhole();
    void noMicrophoneCardOpensTheSoundSettings();

private:
    FakePlatform m_fake;
};

namespace {
QString withoutSpaces(QString text)
{
    // Line breaks count as spaces here, so a notice and the pill's text compare equal however the
    // pill wraps its lines.
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}
} // namespace

void TestPanelApplication::filesSetAsideAtTheStartAreAllShownWhole()
{
    // Two files read at the start cannot be read: both notices show in the pill, whole.
    const QStringList damaged{UserDefaults::defaultFilePath(), MemoryStore::defaultStoreURL(std::nullopt)};
    // Writes text that is not valid JSON into both files, creating their folders first.
    for (const QString& path : damaged) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    {
        // The braces end this Application before the damaged files are removed below.
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        // Waits for exactly one line break, that is two lines, one per damaged file. An absent
        // notice counts as empty, with zero line breaks.
        QTRY_COMPARE(app.appState().lastNotice().value_or(QString()).count(QLatin1Char('\n')), 1);
        const QString notice = *app.appState().lastNotice();

        FloatingWindowManager& manager = FloatingWindowManager::shared();
        QVERIFY(manager.isVisible());
        FloatingView* view = manager.view();
        QVERIFY(view && !view->isExpanded());
        const auto* title = view->findChild<QLabel*>(QStringLiteral("pillTitle"));
        QVERIFY(title);
        QCOMPARE(withoutSpaces(view->pillTitleText()), withoutSpaces(notice));
        // The two notices must stay on separate lines rather than being joined into one.
        QVERIFY(view->pillTitleText().count(QLatin1Char('\n')) >= 1);
        // No line may be wider than the label, so no notice is cut off.
        for (const QString& line : view->pillTitleText().split(QLatin1Char('\n')))
            QVERIFY2(title->fontMetrics().horizontalAdvance(line) <= title->width(), qPrintable(line));
        // The panel took the pill's size, as the last notice came.
        QTRY_VERIFY(!manager.panel()->isResizing());
        QCOMPARE(manager.panel()->size(), view->currentSize());
        // Two lines make the pill taller than its smallest size.
        QVERIFY(view->currentSize().height() > FloatingPill::smallestSize.height());
    }
    // Removes the files matching *.unreadable* beside each damaged file, then the damaged file
    // itself.
    for (const QString& path : damaged) {
        const QDir folder = QFileInfo(path).absoluteDir();
        for (const QString& aside : folder.entryList({QStringLiteral("*.unreadable*")}))
            QFile::remove(folder.filePath(aside));
        QFile::remove(path);
    }
    // Re-prepares the fake, so the next test starts signed in again.
    m_fake.prepareSignedInStart();
}

void TestPanelApplication::noMicrophoneCardOpensTheSoundSettings()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    // Sets the error text that a no-microphone recording error describes, which is what gives the
    // card its sound-settings button.
    app.appState().setLastError(RecordingError(RecordingError::Kind::noMicrophone).description());
    FloatingWindowManager& manager = FloatingWindowManager::shared();
    manager.show(app.appState());
    // The button sits on the expanded card, so the view is expanded before the button is looked up
    // and checked for visibility.
    manager.view()->toggleExpanded();
    auto* button = manager.view()->findChild<QPushButton*>(QStringLiteral("soundSettingsButton"));
    QVERIFY(button && button->isVisible());
    // Clears earlier requests, so the comparison sees only those from this click.
    m_fake.settingsOpener.opened.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_fake.settingsOpener.opened, QList{SystemSettingsOpener::Pane::soundInput});
}

QTEST_MAIN(TestPanelApplication)
#include "tst_panel_application.moc"
