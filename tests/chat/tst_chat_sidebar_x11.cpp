#include "AtspiProbeClient.h"
#include "ChatFixture.h"
#include "DesktopHelpers.h"
#include "chat/ChatButton.h"
#include "chat/ChatSessionsSidebar.h"
#include "chat/SessionList.h"
#include "chat/SessionRow.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QScrollArea>

// The sidebar over a long history on a real X server: under the real pointer, the row that
// slides under it after a deletion shows its own delete button, so that conversations can be
// deleted one after another without moving the mouse; and as a screen reader reads it over
// AT-SPI from another process, the rows in sight are buttons named by their titles, whose
// actions show and delete their conversations.
class TestChatSidebarX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void deletingOneAfterAnotherUnderThePointer();
    void readByAScreenReader();

private:
    // The chat window open and active over `count` conversations titled "history <n>" (those in
    // Latin letters alone, so that every row is as tall as the next).
    bool open(ChatFixture& f, int count);
    // The names of the showing buttons whose parent has no name (the rows), top to bottom, read by
    // the probe while this process keeps answering.
    QStringList rowNames();
    // Moves the real pointer to the middle of a widget until `arrived` holds: the window manager
    // may still move the window after it showed, and a loaded machine answers late.
    static bool pointTo(QWidget* widget, const std::function<bool()>& arrived);

    // Two hundred rows take the probe a while to read.
    const AtspiProbeClient m_probe{QStringLiteral(ATSPI_PROBE), 60000};
};

void TestChatSidebarX11::initTestCase()
{
    QVERIFY(AtspiProbeClient::waitForAccessibilityBridge());
}

bool TestChatSidebarX11::open(ChatFixture& f, int count)
{
    QList<StoredChatSession> stored;
    for (int i = 0; i < count; ++i)
        stored << f.record(QStringLiteral("history %1").arg(i), (count - i) * 7,
                           {f.message(QStringLiteral("user"), QStringLiteral("question %1").arg(i))});
    return f.openOver(stored) && f.sidebar()->sessions().size() == count;
}

void TestChatSidebarX11::deletingOneAfterAnotherUnderThePointer()
{
    ChatFixture f;
    QVERIFY(open(f, 200));
    SessionList* list = f.sidebar()->list();
    const QUuid first = list->entries().at(2).id;
    const QUuid second = list->entries().at(3).id;
    SessionRow* row = list->rowFor(first);
    QVERIFY(row);
    QVERIFY(pointTo(row, [&] { return row->isHovered() && row->deleteButton()->isVisible(); }));
    QVERIFY(pointTo(row->deleteButton(), [&] { return row->deleteButton()->isHovered(); }));
    const QPoint button = row->deleteButton()->mapToGlobal(row->deleteButton()->rect().center());

    QVERIFY(xdotool({"click", "1"}));
    QTRY_VERIFY(!f.store->session(first));
    // The next row slid up under the pointer: it is hovered, its delete button under the pointer.
    SessionRow* next = list->rowFor(second);
    QVERIFY(next);
    QCOMPARE(list->indexOf(second), 2);
    QTRY_VERIFY_WITH_TIMEOUT(next->isHovered() && next->deleteButton()->isVisible(), 15000);
    QCOMPARE(next->deleteButton()->mapToGlobal(next->deleteButton()->rect().center()), button);
    QVERIFY(xdotool({"click", "1"}));
    QTRY_VERIFY(!f.store->session(second));
    QCOMPARE(list->count(), 198);
    // The rows around stay unhovered.
    for (SessionRow* other : f.sidebar()->rows())
        if (other != list->rowFor(list->entries().at(2).id))
            QVERIFY(!other->isHovered());
}

bool TestChatSidebarX11::pointTo(QWidget* widget, const std::function<bool()>& arrived)
{
    return QTest::qWaitFor(
        [&] {
            const QPoint at = widget->mapToGlobal(widget->rect().center());
            return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}) &&
                   QTest::qWaitFor(arrived, 1000);
        },
        20000);
}

QStringList TestChatSidebarX11::rowNames()
{
    QStringList names;
    for (const AtspiProbeClient::Node& node : m_probe.nodes()) {
        if (node.role == QLatin1String("push button") && node.parent.isEmpty() &&
            node.name.startsWith(QLatin1String("history ")) &&
            node.actions.contains(QStringLiteral("删除对话")))
            names << node.name;
    }
    return names;
}

void TestChatSidebarX11::readByAScreenReader()
{
    ChatFixture f;
    QVERIFY(open(f, 200));
    SessionList* list = f.sidebar()->list();
    const QRect sight(-list->pos(), f.sidebar()->scrollArea()->viewport()->size());
    QStringList inSight;
    for (int i = 0; i < list->count() && list->rowRect(i).top() < sight.bottom(); ++i)
        inSight << list->entries().at(i).title;
    QVERIFY(inSight.size() >= 5);

    // The program registers with the accessibility bus in its own time. Rows in sight are read
    // in order; those only built around the sight may follow them.
    QStringList names;
    QVERIFY(QTest::qWaitFor([&] { return (names = rowNames()).mid(0, inSight.size()) == inSight; }, 30000));
    QVERIFY2(names.size() < 40, qPrintable(QString::number(names.size())));

    // The deletion as a screen reader asks for it, then the press that shows a conversation.
    const QUuid deleted = list->entries().at(1).id;
    QVERIFY(m_probe.doAction(QString(), list->entries().at(1).title, QStringLiteral("删除对话")));
    QTRY_VERIFY(!f.store->session(deleted));
    const QUuid shown = list->entries().at(3).id;
    QVERIFY(
        m_probe.doAction(QString(), list->entries().at(3).title, QAccessibleActionInterface::pressAction()));
    QTRY_COMPARE(f.controller->session()->id(), shown);
    QVERIFY(list->rowFor(shown)->isActive());
}

QTEST_MAIN(TestChatSidebarX11)
#include "tst_chat_sidebar_x11.moc"
