#include "ChatFixture.h"
#include "chat/ChatButton.h"
#include "chat/ChatComposer.h"
#include "chat/ChatSessionsSidebar.h"
#include "chat/ElidedTextView.h"
#include "chat/SessionList.h"
#include "chat/SessionRow.h"
#include "ui/PlainTextLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

using namespace std::chrono_literals;

// The conversation sidebar over a long history: rows are built only near what the list shows and
// sit where a column of all of them would put them; a conversation chosen far down is scrolled to
// and marked; a change of the list keeps the rows that stay; a screen reader still finds every
// conversation, built or not. The sidebar takes no keyboard focus: what is typed stays in the
// composer.
class TestChatSidebar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsAreBuiltOnlyNearWhatTheListShows();
    void chosenConversationIsScrolledToAndMarked_data();
    void chosenConversationIsScrolledToAndMarked();
    void changeKeepsTheRowsThatStay_data();
    void changeKeepsTheRowsThatStay();
    void screenReaderFindsEveryConversation();
};

namespace {

// The chat window open over `count` stored conversations (titles in Chinese, in English, mixed
// and empty), read from the file at binding as at start-up.
struct LongHistory {
    ChatFixture f;
    // Oldest first, as the file holds them; the sidebar lists them newest first.
    QList<StoredChatSession> stored;

    bool open(int count)
    {
        const QStringList titles{QStringLiteral("上周的周报改写 %1"), QStringLiteral("Explain this trace %1"),
                                 QString(), QStringLiteral("这段英文是什么意思 a long title %1")};
        for (int i = 0; i < count; ++i) {
            const QString& title = titles.at(i % titles.size());
            stored << f.record(title.isEmpty() ? title : title.arg(i), (count - i) * 7,
                               {f.message(QStringLiteral("user"), QStringLiteral("question %1").arg(i))});
        }
        if (!f.openOver(stored))
            return false;
        f.spin(3);
        return sidebar() && sidebar()->sessions().size() == count;
    }
    ChatSessionsSidebar* sidebar() const { return f.sidebar(); }
    SessionList* list() const { return sidebar()->list(); }
    QScrollBar* bar() const { return sidebar()->scrollArea()->verticalScrollBar(); }
    // The conversation listed at a place (newest first).
    const StoredChatSession& listedAt(int index) const { return stored.at(stored.size() - 1 - index); }
    QRect sight() const { return {-list()->pos(), sidebar()->scrollArea()->viewport()->size()}; }
    QLineEdit* input() const
    {
        auto* shell = f.controller->window()->findChild<ChatWindowShell*>();
        return shell->pane()->composer()->input();
    }
};

// Every row in sight is built, at its place in a column of all rows; every built row lies near
// the sight, as tall as it asks to be, and shows its conversation as it is listed.
void checkRows(const LongHistory& h)
{
    SessionList* list = h.list();
    const QRect sight = h.sight();
    const QRect band = sight.adjusted(0, -SessionList::buildMargin, 0, SessionList::buildMargin);
    const auto active = h.f.controller->currentSessionPublisher().id();
    for (int i = 0; i < list->count(); ++i) {
        const QRect rect = list->rowRect(i);
        QCOMPARE(rect.top(),
                 i == 0 ? SessionList::padding : list->rowRect(i - 1).bottom() + 1 + SessionList::spacing);
        QCOMPARE(rect.left(), SessionList::padding);
        QCOMPARE(rect.width(), list->width() - 2 * SessionList::padding);
        SessionRow* row = list->rowFor(list->keyAt(i));
        if (sight.intersects(rect))
            QVERIFY2(row && row->isVisible(), qPrintable(QStringLiteral("row %1 is in sight").arg(i)));
        if (!row)
            continue;
        QVERIFY2(band.intersects(rect), qPrintable(QStringLiteral("row %1 is far from the sight").arg(i)));
        QCOMPARE(row->geometry(), rect);
        QCOMPARE(row->height(), row->sizeHint().height());
        const SessionList::Entry& entry = list->entries().at(i);
        QCOMPARE(row->sessionId(), entry.id);
        QCOMPARE(row->titleView()->text(), entry.title);
        QCOMPARE(row->timeLabel()->text(), list->timeText(i));
        QCOMPARE(row->isActive(), active && *active == entry.id);
    }
    QCOMPARE(list->height(), std::max(list->rowRect(list->count() - 1).bottom() + 1 + SessionList::padding,
                                      h.sidebar()->scrollArea()->viewport()->height()));
}

using Choose = std::function<void(LongHistory&, const QUuid&)>;
using Change = std::function<bool(LongHistory&)>;

} // namespace

Q_DECLARE_METATYPE(Choose)
Q_DECLARE_METATYPE(Change)

void TestChatSidebar::rowsAreBuiltOnlyNearWhatTheListShows()
{
    LongHistory h;
    QVERIFY(h.open(1200));
    SessionList* list = h.list();
    QCOMPARE(list->entries().first().id, h.listedAt(0).id);
    checkRows(h);
    if (QTest::currentTestFailed())
        return;
    // About a screenful: the sight and the margins around it, at the lowest row's height.
    int lowest = INT_MAX;
    for (int i = 0; i < list->count(); ++i)
        lowest = std::min(lowest, list->rowRect(i).height());
    const int atMost =
        (h.sight().height() + 2 * SessionList::buildMargin) / (lowest + SessionList::spacing) + 2;
    QVERIFY2(h.sidebar()->rows().size() <= atMost, qPrintable(QString::number(h.sidebar()->rows().size())));
    // Titles in Chinese and in Latin letters alone make rows of different heights.
    QVERIFY(list->rowRect(0).height() != list->rowRect(1).height());

    // Scrolled through to the end, half a sight at a time.
    const QPointer<SessionRow> first = list->rowFor(list->keyAt(0));
    for (int at = 0; at < h.bar()->maximum() + h.sight().height() / 2; at += h.sight().height() / 2) {
        h.bar()->setValue(at);
        checkRows(h);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(h.sidebar()->rows().size() <= atMost);
    }
    QCOMPARE(h.bar()->value(), h.bar()->maximum());
    QVERIFY(list->rowFor(h.listedAt(1199).id));
    QTRY_VERIFY(!first);

    // Nothing of the sidebar takes the keyboard focus: typing stays in the composer.
    for (QWidget* widget : h.sidebar()->findChildren<QWidget*>())
        QVERIFY2(!(widget->focusPolicy() & Qt::TabFocus), widget->metaObject()->className());
    QCOMPARE(QApplication::focusWidget(), h.input());
}

void TestChatSidebar::chosenConversationIsScrolledToAndMarked_data()
{
    QTest::addColumn<Choose>("choose");
    QTest::newRow("by the window") << Choose(
        [](LongHistory& h, const QUuid& id) { h.f.controller->switchSession(id); });
    QTest::newRow("by a screen reader") << Choose([](LongHistory& h, const QUuid& id) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(h.list());
        QAccessibleInterface* row = list->child(h.list()->indexOf(id));
        QVERIFY(row && row->actionInterface());
        QVERIFY(row->state().offscreen);
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
}

void TestChatSidebar::chosenConversationIsScrolledToAndMarked()
{
    QFETCH(Choose, choose);
    LongHistory h;
    QVERIFY(h.open(1200));
    const QUuid shownFirst = h.listedAt(0).id;
    QCOMPARE(h.f.controller->session()->id(), shownFirst);
    const QUuid target = h.listedAt(900).id;
    QVERIFY(!h.list()->rowFor(target));

    choose(h, target);
    QTRY_COMPARE(h.f.controller->session()->id(), target);
    SessionRow* row = h.list()->rowFor(target);
    QVERIFY(row && row->isVisible());
    QVERIFY(row->isActive());
    QVERIFY(h.sight().contains(row->geometry()));
    for (SessionRow* other : h.sidebar()->rows())
        QCOMPARE(other->isActive(), other == row);
    checkRows(h);
    // The place of every conversation stays: choosing does not change the order.
    QCOMPARE(h.list()->indexOf(target), 900);
    QCOMPARE(h.list()->indexOf(shownFirst), 0);
    // The keyboard stays in the new conversation's composer.
    QTRY_COMPARE(QApplication::focusWidget(), h.input());
}

void TestChatSidebar::changeKeepsTheRowsThatStay_data()
{
    QTest::addColumn<Change>("change");
    // "+" on a conversation with messages: a new one comes in at the top.
    QTest::newRow("new conversation") << Change([](LongHistory& h) {
        QTest::mouseClick(h.sidebar()->newButton(), Qt::LeftButton);
        return h.list()->count() == 301 && h.list()->indexOf(h.f.controller->session()->id()) == 0;
    });
    QTest::newRow("another one deleted") << Change([](LongHistory& h) {
        SessionRow* row = h.list()->rowFor(h.listedAt(2).id);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &enter);
        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        return h.list()->count() == 299 && h.list()->indexOf(h.listedAt(2).id) < 0;
    });
    QTest::newRow("the shown one deleted") << Change([](LongHistory& h) {
        h.f.controller->deleteSession(h.listedAt(0).id);
        return h.list()->count() == 299 && h.f.controller->session()->id() == h.listedAt(1).id;
    });
    // Renamed elsewhere (changed since), and listed again at one of the four moments.
    QTest::newRow("retitled") << Change([](LongHistory& h) {
        StoredChatSession renamed = h.listedAt(4);
        renamed.title = QStringLiteral("改过的标题");
        h.f.h.clock.advance(1s);
        h.f.store->upsert(renamed);
        h.sidebar()->reload();
        return h.list()->indexOf(renamed.id) == 0 &&
               h.list()->rowFor(renamed.id)->titleView()->text() == renamed.title;
    });
    // A reply in a conversation further down moves it to the top at the next listing.
    QTest::newRow("reply arrived") << Change([](LongHistory& h) {
        const QUuid id = h.listedAt(3).id;
        QTest::mouseClick(h.list()->rowFor(id), Qt::LeftButton);
        h.f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({QStringLiteral("好的")}));
        h.f.h.clock.advance(1s);
        h.f.controller->session()->send(QStringLiteral("hello"));
        if (!QTest::qWaitFor([&] { return !h.f.controller->session()->isBusy(); }))
            return false;
        h.sidebar()->reload();
        return h.list()->indexOf(id) == 0 && h.list()->rowFor(id)->isActive();
    });
}

void TestChatSidebar::changeKeepsTheRowsThatStay()
{
    QFETCH(Change, change);
    LongHistory h;
    QVERIFY(h.open(300));
    QHash<QUuid, QPointer<SessionRow>> before;
    for (SessionRow* row : h.sidebar()->rows())
        before.insert(row->sessionId(), row);
    QVERIFY(before.size() >= 5);

    QVERIFY(change(h));
    h.f.spin(3);
    checkRows(h);
    // Rows of conversations that stay are the same rows, brought up to date; only rows that came
    // into sight are new.
    int built = 0;
    for (SessionRow* row : h.sidebar()->rows()) {
        if (before.contains(row->sessionId()))
            QCOMPARE(row, before.value(row->sessionId()).data());
        else
            ++built;
    }
    QVERIFY2(built <= 2, qPrintable(QString::number(built)));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (h.list()->indexOf(it.key()) < 0)
            QTRY_VERIFY(!it.value());
}

void TestChatSidebar::screenReaderFindsEveryConversation()
{
    LongHistory h;
    QVERIFY(h.open(1200));
    SessionList* list = h.list();
    QAccessibleInterface* listed = QAccessible::queryAccessibleInterface(list);
    QVERIFY(listed);
    QCOMPARE(listed->childCount(), 1200);
    // In sight (a built row), just beyond, far down with an empty title, and the last.
    for (const int index : {0, 1, 30, 597, 1199}) {
        const QString what = QStringLiteral("conversation %1").arg(index);
        QAccessibleInterface* row = listed->child(index);
        QVERIFY2(row && row->isValid(), qPrintable(what));
        QCOMPARE(row->role(), QAccessible::Button);
        const StoredChatSession& session = h.listedAt(index);
        QCOMPARE(row->text(QAccessible::Name),
                 session.title.isEmpty() ? QStringLiteral("对话") : session.title);
        QCOMPARE(row->text(QAccessible::Description),
                 SessionList::relativeTime(session.updatedAt, h.f.h.clock.now()));
        QCOMPARE(row->parent(), listed);
        QCOMPARE(listed->indexOfChild(row), index);
        QCOMPARE(listed->child(index), row);
        QCOMPARE(bool(row->state().offscreen), !h.sight().intersects(list->rowRect(index)));
        QCOMPARE(row->rect().size(), list->rowRect(index).size());
        QVERIFY(row->actionInterface());
        QCOMPARE(row->actionInterface()->actionNames(),
                 (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("删除对话")}));
    }
    QCOMPARE(h.listedAt(597).title, QString());
    QCOMPARE(listed->child(0)->object(), list->rowFor(h.listedAt(0).id));
    const QRect first = listed->child(0)->rect();
    QCOMPARE(listed->childAt(first.center().x(), first.center().y()), listed->child(0));

    // A conversation far down is deleted from the screen reader, as from its row.
    const QUuid far = h.listedAt(1100).id;
    listed->child(1100)->actionInterface()->doAction(QStringLiteral("删除对话"));
    QTRY_VERIFY(!h.f.store->session(far));
    QCOMPARE(listed->childCount(), 1199);
    QCOMPARE(list->indexOf(far), -1);
    QCOMPARE(listed->child(1100)->text(QAccessible::Name),
             h.listedAt(1101).title.isEmpty() ? QStringLiteral("对话") : h.listedAt(1101).title);
    // The window's conversation stays.
    QCOMPARE(h.f.controller->session()->id(), h.listedAt(0).id);
}

QTEST_MAIN(TestChatSidebar)
#include "tst_chat_sidebar.moc"
