#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryList.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/MainView.h"
#include "foundation/L10n.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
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
    struct Node {
        QString role, name, parent;
        QStringList actions;
        bool focused = false;
    };
    // The showing nodes of this program, read by the probe while this process keeps answering.
    QList<Node> nodes();
    bool doAction(const QString& parent, const QString& name, const QString& action);
    bool runProbe(const QStringList& arguments, QByteArray* output);
    // The list's rows top to bottom, and the one focused (empty when none).
    QStringList rows(const QList<Node>& all, QString* focused = nullptr) const;
    // The outermost focused node as "role: name"; empty when none is.
    QString focusedControl();
};

void TestDictionaryAccessibility::initTestCase()
{
    // The desktop session keeps accessibility on; the bridge comes up with the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    QGuiApplication::setApplicationDisplayName(QCoreApplication::applicationName());
}

bool TestDictionaryAccessibility::runProbe(const QStringList& arguments, QByteArray* output)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(ATSPI_PROBE), QStringList{QCoreApplication::applicationName()} + arguments);
    // Our own event loop answers the probe's questions while it waits.
    if (!QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 30000)) {
        probe.kill();
        probe.waitForFinished();
        return false;
    }
    if (output)
        *output = probe.readAllStandardOutput();
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QList<TestDictionaryAccessibility::Node> TestDictionaryAccessibility::nodes()
{
    QByteArray output;
    QList<Node> out;
    if (!runProbe({QStringLiteral("nodes")}, &output))
        return out;
    for (const QByteArray& line : output.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        QStringList actions;
        for (const QJsonValue& action : object.value(QLatin1String("actions")).toArray())
            actions << action.toString();
        out.append(Node{object.value(QLatin1String("role")).toString(),
                        object.value(QLatin1String("name")).toString(),
                        object.value(QLatin1String("parent")).toString(), actions,
                        object.value(QLatin1String("focused")).toBool()});
    }
    return out;
}

bool TestDictionaryAccessibility::doAction(const QString& parent, const QString& name, const QString& action)
{
    return runProbe({QStringLiteral("do"), parent, name, action}, nullptr);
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

QString TestDictionaryAccessibility::focusedControl()
{
    const QList<Node> all = nodes();
    const auto node = std::find_if(all.cbegin(), all.cend(), [](const Node& n) { return n.focused; });
    return node == all.cend() ? QString() : node->role + QStringLiteral(": ") + node->name;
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
    QVERIFY(QTest::qWaitFor([&] { return rows(all = nodes()) == words; }, 20000));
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
    rows(nodes(), &focused);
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
        walked << focusedControl();
        expected << stop;
    }
    QCOMPARE(walked, expected);
    page->field()->clear();

    // Pressing a row's button as a screen reader does deletes that word; the keyboard stays on
    // the row's place, which now holds the next word.
    QVERIFY(doAction(QStringLiteral("<b>x</b>"), deleteName, QAccessibleActionInterface::pressAction()));
    QTRY_COMPARE(f.settings.customDictionary(), (QStringList{"声笺", "API key"}));
    focused.clear();
    QCOMPARE(rows(nodes(), &focused), (QStringList{"声笺", "API key"}));
    QCOMPARE(focused, QStringLiteral("API key"));
}

QTEST_MAIN(TestDictionaryAccessibility)
#include "tst_dictionary_a11y_x11.moc"
