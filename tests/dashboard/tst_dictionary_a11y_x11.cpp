#include "AtspiProbeClient.h"
#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryList.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/MainView.h"
#include "foundation/L10n.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

// The word list as a screen reader reads it over AT-SPI, from another process: a list named as its
// heading, a row per word named by the word, each row's "Delete" button and its press action, and
// the row the keyboard is on reported as focused. The page is in the main window, as the program
// shows it: Tab walks its controls and nothing else.
class TestDictionaryAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readByAScreenReader();

private:
    using Node = AtspiProbeClient::Node;
    // The list's rows top to bottom, and the one focused (empty when none).
    QStringList rows(const QList<Node>& all, QString* focused = nullptr) const;

    const AtspiProbeClient m_probe{QStringLiteral(ATSPI_PROBE)};
};

void TestDictionaryAccessibility::initTestCase()
{
    QVERIFY(AtspiProbeClient::waitForAccessibilityBridge());
}

QStringList TestDictionaryAccessibility::rows(const QList<Node>& all, QString* focused) const
{
    QStringList names;
    for (const Node& node : all) {
        if (node.role != QLatin1String("list item") || node.parent != QStringLiteral("已添加"))
            continue;
        names << node.name;
        if (focused && node.focused)
            *focused = node.name;
    }
    return names;
}

void TestDictionaryAccessibility::readByAScreenReader()
{
    DashboardFixture f;
    DashboardState state(true);
    const QStringList words{"声笺", "<b>x</b>", "API key"};
    f.settings.setCustomDictionary(words);
    MainView window(f.context());
    window.selectPage(DashboardPage::dictionary);
    auto* page = window.findChild<DictionaryPage*>();
    QVERIFY(page);
    window.show();
    // On a loaded machine activation can take longer than the default five seconds.
    QVERIFY(QTest::qWaitForWindowActive(&window, 20000));

    // The program registers with the accessibility bus in its own time.
    QList<Node> all;
    QVERIFY(QTest::qWaitFor([&] { return rows(all = m_probe.nodes()) == words; }, 20000));
    const QString deleteName = loc(QStringLiteral("Delete"));
    for (const QString& word : words) {
        const auto button = std::find_if(all.cbegin(), all.cend(), [&](const Node& node) {
            return node.parent == word && node.name == deleteName;
        });
        QVERIFY2(button != all.cend(), qPrintable(word));
        QCOMPARE(button->role, QStringLiteral("push button"));
        QVERIFY(button->actions.contains(QAccessibleActionInterface::pressAction(), Qt::CaseInsensitive));
    }

    // The keyboard's row is the focused one.
    page->field()->setFocus();
    QTRY_VERIFY(page->field()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(page->list()->hasFocus());
    QString focused;
    rows(m_probe.nodes(), &focused);
    QCOMPARE(focused, QStringLiteral("<b>x</b>"));

    // Tab and Shift+Tab go from control to control (the Add button once there is a word to add),
    // round from the list through the sidebar's row of the page shown to the field; no stop is
    // left nameless.
    const QString row = QStringLiteral("push button: ") + dashboardPageTitle(DashboardPage::dictionary);
    const QString field = QStringLiteral("text: ") + loc(QStringLiteral("New word"));
    const QString list = QStringLiteral("list: ") + loc(QStringLiteral("已添加"));
    const QString add = QStringLiteral("push button: ") + loc(QStringLiteral("添加"));
    const QList<std::pair<QKeyCombination, QString>> walk{{Qt::Key_Tab, row},
                                                          {Qt::Key_Tab, field},
                                                          {Qt::Key_Tab, list},
                                                          {Qt::SHIFT | Qt::Key_Tab, field},
                                                          {Qt::Key_A, field},
                                                          {Qt::Key_Tab, add},
                                                          {Qt::Key_Tab, list},
                                                          {Qt::Key_Tab, row},
                                                          {Qt::Key_Tab, field},
                                                          {Qt::SHIFT | Qt::Key_Tab, row},
                                                          {Qt::SHIFT | Qt::Key_Tab, list}};
    QStringList walked;
    QStringList expected;
    for (const auto& [key, stop] : walk) {
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        walked << m_probe.focusedControl();
        expected << stop;
    }
    QCOMPARE(walked, expected);
    page->field()->clear();

    // Pressing a row's button as a screen reader does deletes that word; the keyboard stays on
    // the row's place, which now holds the next word.
    QVERIFY(
        m_probe.doAction(QStringLiteral("<b>x</b>"), deleteName, QAccessibleActionInterface::pressAction()));
    QTRY_COMPARE(f.settings.customDictionary(), (QStringList{"声笺", "API key"}));
    focused.clear();
    QCOMPARE(rows(m_probe.nodes(), &focused), (QStringList{"声笺", "API key"}));
    QCOMPARE(focused, QStringLiteral("API key"));
}

QTEST_MAIN(TestDictionaryAccessibility)
#include "tst_dictionary_a11y_x11.moc"
