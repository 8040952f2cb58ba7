#include "ChatFixture.h"
#include "chat/AssistantMessageRow.h"
#include "chat/CaretBlinkTimeout.h"
#include "chat/ChatButton.h"
#include "chat/ChatComposer.h"
#include "chat/ChatEmptyState.h"
#include "chat/ChatErrorBanner.h"
#include "chat/ChatMessageList.h"
#include "chat/ChatQuoteCard.h"
#include "chat/ChatReplySegmenter.h"
#include "chat/ChatReplyTextView.h"
#include "chat/ChatScrollBar.h"
#include "chat/ChatSessionsSidebar.h"
#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"
#include "chat/ChatWindowShell.h"
#include "chat/ChatWindowView.h"
#include "chat/CodeBlockView.h"
#include "chat/ElidedTextView.h"
#include "chat/SessionList.h"
#include "chat/SessionRow.h"
#include "chat/UserMessageRow.h"
#include "chat/WindowDragHandle.h"
#include "ui/PlainTextLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// What the chat window shows and how its parts behave: code blocks, replies as they stream, the
// user's bubble, the quote card, the error banner, the composer with its translation, the
// sidebar's times. Screenshots of the window go to $TALVORI_SCREENSHOT_DIR.
class TestChatViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void codeBlockLanguageLabel_data();
    void codeBlockLanguageLabel();
    void codeBlockCopies();
    void codeLooksAsAPlainTextEditorShowsIt();
    void codeBlockConfirmationDiesWithTheBlock();
    void replyWhileStreaming_data();
    void replyWhileStreaming();
    void replyKeepsItsBlocksWhileItGrows();
    void replyCopyButtonCopiesTheRawReply();
    void replyFarAheadOfTheViewIsShownOverSeveralFramesAndWhole();
    void longReplyKeepsFewWidgetsSideBySide();
    void replyStreamedInPiecesShowsItsSegments();
    void codeBlockWithoutCodeIsOneLineTall();
    void codeBlockGrownLineByLineLooksLikeOneMadeWhole_data();
    void codeBlockGrownLineByLineLooksLikeOneMadeWhole();
    void replyGrowsWithoutMovingWhatCameBefore();
    void oneMoreMessageLeavesTheOtherRowsAlone();
    void streamedReplyAtTheListsEndLooksAsShownWhole_data();
    void streamedReplyAtTheListsEndLooksAsShownWhole();
    void scrollBarPaintsWhenItsHandleMoves_data();
    void scrollBarPaintsWhenItsHandleMoves();
    void scrollBarSizeFollowsItsStyle_data();
    void scrollBarSizeFollowsItsStyle();
    void buttonsLeaveTheFocusInTheComposer();
    void everyButtonHasANameAndQuoteAndErrorCanBeSelected();
    void caretStopsBlinkingWhenLeftAlone();
    void textIsNeverMarkup();
    void replyTextIsLaidOutAsATextViewLaysItOut_data();
    void replyTextIsLaidOutAsATextViewLaysItOut();
    void replyTextGrownBitByBitLooksAsLaidOutWhole_data();
    void replyTextGrownBitByBitLooksAsLaidOutWhole();
    void replyTextSelectedWithTheMouseIsCopied_data();
    void replyTextSelectedWithTheMouseIsCopied();
    void longWordsWrapInsideTheBubble();
    void errorBannerShowsTwoLinesAndEvenAnEmptyText();
    void quoteCard_data();
    void quoteCard();
    void longQuoteExpands_data();
    void longQuoteExpands();
    void composerSendsAndClears();
    void composerSendsNoBlankText_data();
    void composerSendsNoBlankText();
    void textTheConversationRefusesStaysInTheField_data();
    void textTheConversationRefusesStaysInTheField();
    void inputIsDisabledWhileAReplyStreams();
    void piecesAreShownWhileTheReplyGoesOn();
    void translationTarget_data();
    void translationTarget();
    void translation_data();
    void translation();
    void aTranslationOutlivingItsPaneChangesNothing();
    void relativeTimes_data();
    void relativeTimes();
    void sidebarListsAndActs();
    void screenReaderDeletesAConversation();
    void headerMovesTheWindowAndItsButtonCloses();
    void screenshots();
};

namespace {
ChatWindowView* paneOf(ChatWindowController& c)
{
    auto* shell = c.window() ? c.window()->findChild<ChatWindowShell*>() : nullptr;
    return shell ? shell->pane() : nullptr;
}
const QString F = QStringLiteral("```");
} // namespace

void TestChatViews::codeBlockLanguageLabel_data()
{
    QTest::addColumn<std::optional<QString>>("language");
    QTest::addColumn<QString>("label");
    QTest::newRow("none") << std::optional<QString>() << QString();
    QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
    QTest::newRow("any case reads in capitals")
        << std::optional<QString>(QStringLiteral("PyThon")) << QStringLiteral("python");
}

void TestChatViews::codeBlockLanguageLabel()
{
    QFETCH(std::optional<QString>, language);
    QFETCH(QString, label);
    ChatFixture f;
    CodeBlockView block(QStringLiteral("x = 1"), language, f.clipboard, f.h.clock);
    QCOMPARE(block.languageLabel(), label);
    auto* shown = block.findChild<PlainTextLabel*>();
    QCOMPARE(shown->isVisibleTo(&block), !label.isEmpty());
    QCOMPARE(shown->font().capitalization(), QFont::AllUppercase);
    // Code does not wrap, however narrow its view.
    block.codeView()->resize(30, block.codeView()->height());
    QCOMPARE(block.codeView()->lineCount(), 1);
}

void TestChatViews::codeLooksAsAPlainTextEditorShowsIt()
{
    // A block's code: the same pixels as a plain text editor shows (monospaced, not wrapped, at
    // the font's line height), also scrolled sideways by the same amount.
    ChatFixture f;
    const QString code =
        QStringLiteral("def quick_sort(xs):\n    if len(xs) <= 1:\n        return xs  # 短\n\n"
                       "    pivot = xs[len(xs) // 2]; return [x for x in xs if x < pivot] + [pivot]");
    CodeBlockView block(code, QStringLiteral("py"), f.clipboard, f.h.clock);
    ChatReplyTextView* view = block.codeView();
    QPlainTextEdit reference;
    reference.setReadOnly(true);
    reference.setLineWrapMode(QPlainTextEdit::NoWrap);
    reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reference.setFont(ChatStyle::font(12, QFont::Normal, true));
    reference.document()->setDocumentMargin(0);
    reference.setFrameShape(QFrame::NoFrame);
    QPalette pal = reference.palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ChatStyle::white(0.92));
    reference.setPalette(pal);
    reference.setPlainText(code);
    block.resize(280, block.sizeHint().height());
    block.show();
    reference.resize(view->size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    QCOMPARE(view->height(), 5 * reference.fontMetrics().lineSpacing() + 4);
    auto drawn = [&](QWidget& widget) {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QCOMPARE(drawn(*view), drawn(reference));
    view->setScrollX(37);
    reference.horizontalScrollBar()->setValue(37);
    QCOMPARE(view->scrollX(), 37);
    QCOMPARE(drawn(*view), drawn(reference));
    // Never further than the widest line goes.
    view->setScrollX(100000);
    QCOMPARE(view->scrollX(), view->contentWidth() - view->width());
}

void TestChatViews::codeBlockCopies()
{
    ChatFixture f;
    CodeBlockView block(QStringLiteral("print(1)\nprint(2)"), QStringLiteral("py"), f.clipboard, f.h.clock);
    QCOMPARE(block.copyButton()->text(), QStringLiteral("复制"));
    QTest::mouseClick(block.copyButton(), Qt::LeftButton);
    QCOMPARE(f.clipboard.log, (QStringList{"clear", "setText:print(1)\nprint(2)"}));
    QVERIFY(block.isCopied());
    QCOMPARE(block.copyButton()->text(), QStringLiteral("已复制"));
    // A second click does not make the confirmation longer: it ends 1.6 s after the first.
    f.h.clock.advance(1000ms);
    QTest::mouseClick(block.copyButton(), Qt::LeftButton);
    f.h.clock.advance(599ms);
    QVERIFY(block.isCopied());
    f.h.clock.advance(1ms);
    QVERIFY(!block.isCopied());
    QCOMPARE(block.copyButton()->text(), QStringLiteral("复制"));
}

void TestChatViews::codeBlockConfirmationDiesWithTheBlock()
{
    ChatFixture f;
    auto block = std::make_unique<CodeBlockView>(QStringLiteral("x"), std::nullopt, f.clipboard, f.h.clock);
    block->copy();
    block.reset();
    f.h.clock.advance(2s); // its reset is gone with it
    QCOMPARE(f.h.clock.activeTimerCount(), 0);
}

void TestChatViews::replyWhileStreaming_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<int>("segments");
    QTest::addColumn<bool>("cursorInText"); // the glyph right after the last plain text
    QTest::addColumn<bool>("cursorLine");   // the glyph on a line below a last code block
    QTest::addColumn<bool>("copy");
    QTest::newRow("no text yet") << QString() << true << 0 << false << false << false;
    QTest::newRow("plain, streaming") << "Hello" << true << 1 << true << false << false;
    QTest::newRow("open block, streaming") << "Hi\n" + F + "py\nx = 1\n"
                                           << true << 2 << false << true << false;
    QTest::newRow("closed block then text")
        << "Hi\n" + F + "py\nx\n" + F + "\nok" << true << 3 << true << false << false;
    QTest::newRow("ended") << "Hello" << false << 1 << false << false << true;
    QTest::newRow("ended empty") << QString() << false << 0 << false << false << false;
}

void TestChatViews::replyWhileStreaming()
{
    QFETCH(QString, content);
    QFETCH(bool, streaming);
    QFETCH(int, segments);
    QFETCH(bool, cursorInText);
    QFETCH(bool, cursorLine);
    QFETCH(bool, copy);
    ChatFixture f;
    AssistantMessageRow row(f.clipboard, f.h.clock);
    row.setMessage(content, streaming);
    QCOMPARE(row.segmentWidgets().size(), segments);
    bool glyph = false;
    if (auto* text = qobject_cast<ChatReplyTextView*>(row.segmentWidgets().value(segments - 1))) {
        glyph = text->showsCursor();
        QCOMPARE(text->shownText().endsWith(ChatTextView::cursorGlyph), glyph);
    }
    QCOMPARE(glyph, cursorInText);
    QCOMPARE(row.showsCursorLine(), cursorLine);
    QCOMPARE(row.copyButton()->isVisibleTo(&row), copy);
}

void TestChatViews::replyKeepsItsBlocksWhileItGrows()
{
    ChatFixture f;
    AssistantMessageRow row(f.clipboard, f.h.clock);
    row.setMessage("Look:\n" + F + "py\nprint(", true);
    auto* block = qobject_cast<CodeBlockView*>(row.segmentWidgets().at(1));
    QVERIFY(block);
    block->copy();
    row.setMessage("Look:\n" + F + "py\nprint(1)\n", true);
    row.setMessage("Look:\n" + F + "py\nprint(1)\n" + F + "\nDone", true);
    QCOMPARE(row.segmentWidgets().size(), 3);
    QCOMPARE(row.segmentWidgets().at(1), block);
    QVERIFY(block->isCopied());
    QCOMPARE(block->code(), QStringLiteral("print(1)"));
    QCOMPARE(block->codeView()->shownText(), QStringLiteral("print(1)"));
}

void TestChatViews::replyCopyButtonCopiesTheRawReply()
{
    ChatFixture f;
    AssistantMessageRow row(f.clipboard, f.h.clock);
    const QString reply = "Run:\n" + F + "sh\nls\n" + F;
    row.setMessage(reply, false);
    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    QCOMPARE(f.clipboard.log, (QStringList{"clear", "setText:" + reply}));
}

void TestChatViews::replyFarAheadOfTheViewIsShownOverSeveralFramesAndWhole()
{
    // Thousands of segments arrive before the view's next frame: a frame makes only its share,
    // every later call (also the one that ends the reply) makes more, and at the end all are
    // there, each with its own text, the cursor and the copy button where they belong.
    ChatFixture f;
    QString reply;
    for (int i = 0; i < 1500; ++i)
        reply += QStringLiteral("p%1\n").arg(i) + F + QStringLiteral("\nx%1\n").arg(i) + F + "\n";
    const qsizetype all = 3000;
    AssistantMessageRow row(f.clipboard, f.h.clock);
    row.setMessage(QStringLiteral("start"), true);
    row.setMessage(reply, true);
    QVERIFY(row.hasPartsToMake());
    QVERIFY(row.segmentWidgets().size() < all);
    QCOMPARE(row.copyButton()->isVisibleTo(&row), false);
    int calls = 1;
    for (; row.hasPartsToMake() && calls < 10000; ++calls) {
        // While it streams, what is shown ends in a block (the cursor on its own line) or in text
        // (the cursor in it); once it has ended, in neither.
        const bool streaming = calls <= 3;
        const bool endsInBlock = qobject_cast<CodeBlockView*>(row.segmentWidgets().constLast()) != nullptr;
        QCOMPARE(row.showsCursorLine(), streaming && endsInBlock);
        if (auto* text = qobject_cast<ChatReplyTextView*>(row.segmentWidgets().constLast()))
            QCOMPARE(text->showsCursor(), streaming);
        row.setMessage(reply, calls < 3);
        if (calls >= 3 && row.hasPartsToMake())
            QCOMPARE(row.copyButton()->isVisibleTo(&row), false);
    }
    QVERIFY(calls > 1);
    QCOMPARE(row.segmentWidgets().size(), all);
    QCOMPARE(qobject_cast<ChatReplyTextView*>(row.segmentWidgets().at(2))->content(), QStringLiteral("p1\n"));
    QCOMPARE(qobject_cast<CodeBlockView*>(row.segmentWidgets().at(all - 1))->code(), QStringLiteral("x1499"));
    QCOMPARE(row.showsCursorLine(), false);
    QCOMPARE(row.copyButton()->isVisibleTo(&row), true);
    QCOMPARE(row.content(), reply);

    // A reply shown whole at once (a conversation opened again) makes every segment at once.
    AssistantMessageRow restored(f.clipboard, f.h.clock);
    restored.setMessage(reply, false);
    QVERIFY(!restored.hasPartsToMake());
    QCOMPARE(restored.segmentWidgets().size(), all);
}

void TestChatViews::longReplyKeepsFewWidgetsSideBySide()
{
    // Qt walks all of a widget's siblings to paint, show or place it: in a reply of hundreds of
    // segments the row and each segment have a few dozen siblings at most, or a frame at the end
    // of a long reply would cost more than one at its start. The segments still stand one under
    // the other in the row, and a new reply in the row leaves nothing of the old one behind.
    ChatFixture f;
    QString reply;
    for (int i = 0; i < 200; ++i)
        reply += QStringLiteral("p%1\n").arg(i) + F + QStringLiteral("\nx%1\n").arg(i) + F + "\n";
    AssistantMessageRow row(f.clipboard, f.h.clock);
    row.resize(400, 100);
    row.setMessage(reply, false);
    const QList<QWidget*> segments = row.segmentWidgets();
    QCOMPARE(segments.size(), 400);
    const qsizetype rowChildren = row.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size();
    QVERIFY2(rowChildren < 64, qPrintable(QString::number(rowChildren)));
    int bottom = -1;
    for (QWidget* w : segments) {
        QVERIFY(w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() < 64);
        const QRect place(w->mapTo(&row, QPoint()), w->size());
        QVERIFY2(place.top() > bottom, qPrintable(QString::number(place.top())));
        QVERIFY(w->parentWidget()->rect().contains(w->geometry()));
        bottom = place.bottom();
    }
    QVERIFY(row.copyButton()->y() > bottom);

    row.setMessage(QStringLiteral("again"), true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(row.segmentWidgets().size(), 1);
    QVERIFY(row.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() <= 3);
}

void TestChatViews::replyStreamedInPiecesShowsItsSegments()
{
    // Piece by piece, each widget shows exactly its segment of the text so far: text added at the
    // end, a run cut back when a fence takes its end, a block's last line feed dropped when its
    // closing fence arrives.
    ChatFixture f;
    AssistantMessageRow row(f.clipboard, f.h.clock);
    const QString reply = "Intro 👍🏽\n" + F + "py\nprint(1)\n``\n" + F + "\nmid\n``" + F.left(1) +
                          "js\nx\n" + F + "\n\n" + F + "\n" + F + "\ntail\nend";
    auto shown = [&] {
        QList<ChatMessageSegment> out;
        for (QWidget* w : row.segmentWidgets()) {
            if (auto* block = qobject_cast<CodeBlockView*>(w)) {
                if (block->codeView()->shownText() != block->code())
                    return QList<ChatMessageSegment>{};
                const QString label = block->languageLabel();
                out.append({ChatMessageSegment::Kind::codeBlock(
                                label.isEmpty() ? std::nullopt : std::optional<QString>(label)),
                            block->code()});
            } else {
                auto* text = qobject_cast<ChatReplyTextView*>(w);
                QString plain = text->shownText();
                if (text->showsCursor())
                    plain.chop(ChatTextView::cursorGlyph.size());
                if (plain != text->content())
                    return QList<ChatMessageSegment>{};
                out.append({ChatMessageSegment::Kind::plain(), plain});
            }
        }
        return out;
    };
    // The segments of the text so far as a whole, split at once.
    auto segmentsOf = [](const QString& text) {
        ChatReplySegmenter segmenter;
        segmenter.update(text);
        return segmenter.segments(text);
    };
    for (const qsizetype step : {1, 5, 13}) {
        for (qsizetype k = 0; k <= reply.size(); k += step) {
            const QString sofar = reply.left(k);
            row.setMessage(sofar, true);
            QCOMPARE(shown(), segmentsOf(sofar));
        }
        row.setMessage(reply, false);
        QCOMPARE(shown(), segmentsOf(reply));
        QCOMPARE(row.content(), reply);
        // Another reply in the same row starts over.
        row.setMessage(QStringLiteral("x"), true);
        QCOMPARE(shown(), segmentsOf(QStringLiteral("x")));
    }
}

void TestChatViews::codeBlockWithoutCodeIsOneLineTall()
{
    // An opening fence that has just arrived, or a reply ending in a lone fence: the block is as
    // tall as a block of one line, and does not jump when its first line comes.
    ChatFixture f;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* empty = new CodeBlockView(QString(), QStringLiteral("py"), f.clipboard, f.h.clock);
    auto* one = new CodeBlockView(QStringLiteral("x = 1"), QStringLiteral("py"), f.clipboard, f.h.clock);
    auto* row = new AssistantMessageRow(f.clipboard, f.h.clock);
    row->setMessage("Hi\n" + F + "py", true);
    layout->addWidget(empty);
    layout->addWidget(one);
    layout->addWidget(row);
    layout->addStretch(1);
    host.resize(500, 700);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(empty->height(), one->height());
    QVERIFY2(empty->height() < 3 * empty->codeView()->fontMetrics().lineSpacing() + 30,
             qPrintable(QString::number(empty->height())));
    auto* streamed = qobject_cast<CodeBlockView*>(row->segmentWidgets().at(1));
    QVERIFY(streamed);
    f.spin(3);
    QCOMPARE(streamed->height(), one->height());
    row->setMessage("Hi\n" + F + "py\nx = 1", true);
    f.spin(3);
    QCOMPARE(streamed->height(), one->height());
}

void TestChatViews::codeBlockGrownLineByLineLooksLikeOneMadeWhole_data()
{
    QTest::addColumn<bool>("onBackdrop");
    QTest::newRow("panel drawn over what lies under it") << false;
    // As in the conversation: the block paints its corners in the list's colour itself, from rows
    // drawn once for its width.
    QTest::newRow("panel painted whole over the list's colour") << true;
}

void TestChatViews::codeBlockGrownLineByLineLooksLikeOneMadeWhole()
{
    // A block that grows while its reply streams repaints only its new line and its bottom edge:
    // what the window shows must be the same as a block made with all its code at once (no old
    // bottom edge or corner left inside it), and a block that paints its own backdrop must show
    // the same pixels as one whose rounded panel is drawn over that colour.
    QFETCH(bool, onBackdrop);
    ChatFixture f;
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette background = host.palette();
    background.setColor(QPalette::Window, ChatMessageList::backgroundColor);
    host.setPalette(background);
    auto* grown = new CodeBlockView(QString(), QStringLiteral("py"), f.clipboard, f.h.clock, &host);
    if (onBackdrop)
        grown->setBackdrop(ChatMessageList::backgroundColor);
    grown->setGeometry(10, 10, 300, grown->sizeHint().height());
    host.resize(960, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    f.spin(3);
    QString code;
    for (const QString& line : {QStringLiteral("def f(x):\n"), QStringLiteral("    y = x * 2\n"),
                                QStringLiteral("    return y\n"), QStringLiteral("print(f(1))")}) {
        grown->appendCode(line);
        code += line;
        grown->resize(300, grown->sizeHint().height());
        f.spin(3);
    }
    auto* whole = new CodeBlockView(code, QStringLiteral("py"), f.clipboard, f.h.clock, &host);
    if (onBackdrop)
        whole->setBackdrop(ChatMessageList::backgroundColor);
    whole->setGeometry(320, 10, 300, grown->height());
    whole->show();
    auto* drawnOver = new CodeBlockView(code, QStringLiteral("py"), f.clipboard, f.h.clock, &host);
    drawnOver->setGeometry(630, 10, 300, grown->height());
    drawnOver->show();
    f.spin(5);
    QVERIFY(grown->height() > 4 * grown->codeView()->fontMetrics().lineSpacing());
    const QImage shot = host.screen()->grabWindow(host.winId()).toImage();
    QCOMPARE(shot.copy(QRect(grown->geometry())), shot.copy(QRect(whole->geometry())));
    QCOMPARE(shot.copy(QRect(whole->geometry())), shot.copy(QRect(drawnOver->geometry())));
}

void TestChatViews::replyGrowsWithoutMovingWhatCameBefore()
{
    // While a reply streams, the parts it already finished keep their place and size (moving
    // them would repaint the whole visible list on every frame); the parts are stacked one under
    // the other, and the row ends where its last part does.
    ChatFixture f;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* row = new AssistantMessageRow(f.clipboard, f.h.clock);
    layout->addWidget(row);
    layout->addStretch(1);
    host.resize(500, 900);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QString reply = "Intro line one\nline two\n" + F + "py\nx = 1\ny = 2\n" + F + "\nThen";
    row->setMessage(reply, true);
    f.spin(3);
    const QList<QWidget*> finished = row->segmentWidgets().mid(0, 2);
    QCOMPARE(finished.size(), 2);
    const QList<QRect> places{finished.at(0)->geometry(), finished.at(1)->geometry()};
    struct Counter : QObject {
        int changes = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
                ++changes;
            return false;
        }
    } counter;
    for (QWidget* w : finished)
        w->installEventFilter(&counter);
    const QStringList pieces{" some",   " more words that wrap the line further and further",
                             "\n\n",    F + "js\nlet a",
                             " = 1;\n", F + "\nAnd the end."};
    auto checkStacked = [&] {
        int bottom = -1;
        for (QWidget* w : row->segmentWidgets()) {
            const int top = w->mapTo(row, QPoint()).y();
            QVERIFY2(top > bottom, qPrintable(QString::number(top)));
            QCOMPARE(w->height(),
                     w->hasHeightForWidth() ? w->heightForWidth(row->width()) : w->sizeHint().height());
            bottom = top + w->height() - 1;
        }
        QVERIFY(row->height() >= bottom + 1);
    };
    for (const QString& piece : pieces) {
        reply += piece;
        row->setMessage(reply, true);
        f.spin(3);
        checkStacked();
    }
    QCOMPARE(counter.changes, 0);
    QCOMPARE(finished.at(0)->geometry(), places.at(0));
    QCOMPARE(finished.at(1)->geometry(), places.at(1));
    QCOMPARE(row->segmentWidgets().size(), 5);

    row->setMessage(reply, false);
    f.spin(3);
    checkStacked();
    QWidget* copy = row->copyButton();
    QVERIFY(copy->isVisible());
    QWidget* last = row->segmentWidgets().last();
    QVERIFY(copy->y() > last->mapTo(row, QPoint(0, last->height() - 1)).y());
    QCOMPARE(row->height(), copy->geometry().bottom() + 1);
}

void TestChatViews::scrollBarPaintsWhenItsHandleMoves_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("painted");
    // The bar starts at 0...10000, at its end, its handle at its least length at the bottom.
    QTest::newRow("longer list, left where it was") << false << 20000 << 10000 << true;
    QTest::newRow("shorter list: longer handle") << false << 100 << 100 << true;
    QTest::newRow("same range, scrolled up") << false << 10000 << 0 << true;
    QTest::newRow("held: longer list, then at its end") << true << 20000 << 20000 << false;
    QTest::newRow("held: longer list, then halfway") << true << 20000 << 10000 << true;
    QTest::newRow("held: shorter list") << true << 100 << 100 << true;
}

void TestChatViews::scrollBarPaintsWhenItsHandleMoves()
{
    // A changed range or value paints the bar exactly when its handle is drawn elsewhere.
    QFETCH(bool, held);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, painted);
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    QWidget host;
    auto* bar = new ChatScrollBar(Qt::Vertical, &host);
    bar->setGeometry(0, 0, 10, 300);
    bar->setPageStep(300);
    bar->setRange(0, 10000);
    bar->setValue(10000);
    bar->installEventFilter(&counter);
    host.resize(200, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(QTest::qWaitFor([&] { return counter.paints > 0; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    counter.paints = 0;
    if (held)
        bar->beginChanges();
    bar->setRange(0, maximum);
    bar->setValue(value);
    if (held)
        bar->endChanges();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints > 0, painted);
}

void TestChatViews::scrollBarSizeFollowsItsStyle_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("hovered");
    const QString wider = QStringLiteral(
        "QScrollBar:vertical { width: 8px; margin: 2px; } QScrollBar:vertical:hover { width: 14px; }");
    QTest::newRow("no sheet") << QString() << false;
    QTest::newRow("thin, away from the pointer") << wider << false;
    QTest::newRow("wider under the pointer") << wider << true;
    QTest::newRow("a minimum handle length")
        << QStringLiteral("QScrollBar:vertical { width: 6px; margin: 20px 0 20px 0; } "
                          "QScrollBar::handle:vertical { min-height: 60px; }")
        << false;
}

void TestChatViews::scrollBarSizeFollowsItsStyle()
{
    // The bar's size is what the style gives for its sheet and state, also once it was asked for
    // under another sheet and in another state.
    QFETCH(QString, sheet);
    QFETCH(bool, hovered);
    ChatScrollBar bar(Qt::Vertical);
    QScrollBar plain(Qt::Vertical);
    bar.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 30px; }"));
    QCOMPARE(bar.sizeHint().width(), 30);
    bar.setStyleSheet(sheet);
    plain.setStyleSheet(sheet);
    QCOMPARE(bar.sizeHint(), plain.sizeHint());
    bar.setAttribute(Qt::WA_UnderMouse, hovered);
    plain.setAttribute(Qt::WA_UnderMouse, hovered);
    QCOMPARE(bar.sizeHint(), plain.sizeHint());
}

void TestChatViews::oneMoreMessageLeavesTheOtherRowsAlone()
{
    // A new message in a long conversation adds its rows; the rows already there keep their
    // widgets, their place in the list and their text, which is not set again.
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.h.service.setReply("POST", "/api/llm/chat",
                         ChatFixture::reply({"Look:\n", F + "py\nx = 1\n" + F + "\nok"}));
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    ChatSession* session = f.controller->session();
    session->send(QStringLiteral("first"));
    QTRY_VERIFY(!session->isBusy());
    const QList<QWidget*> before = pane->messageList()->rows();
    QCOMPARE(before.size(), 2);
    QLayout* rows = before.at(0)->parentWidget()->layout();
    const QList<QLayoutItem*> items{rows->itemAt(0), rows->itemAt(1)};
    auto* reply = qobject_cast<AssistantMessageRow*>(before.at(1));
    const QList<QWidget*> segments = reply->segmentWidgets();
    auto* text = qobject_cast<ChatReplyTextView*>(segments.at(0));
    QVERIFY(text);
    const QString shown = text->shownText();

    session->send(QStringLiteral("second"));
    QTRY_VERIFY(!session->isBusy());
    const QList<QWidget*> after = pane->messageList()->rows();
    QCOMPARE(after.size(), 4);
    QCOMPARE(after.mid(0, 2), before);
    QCOMPARE(rows->itemAt(0), items.at(0));
    QCOMPARE(rows->itemAt(1), items.at(1));
    QCOMPARE(reply->segmentWidgets(), segments);
    QCOMPARE(text->shownText(), shown);
    QCOMPARE(qobject_cast<AssistantMessageRow*>(after.at(3))->segmentWidgets().size(), 3);
}

void TestChatViews::streamedReplyAtTheListsEndLooksAsShownWhole_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("pieceLength");
    const QString prose =
        QStringLiteral("先说结论：这个函数的复杂度是 O(n log n)，瓶颈在排序这一步。The idea is "
                       "simple: split the list around a pivot and sort both halves.\n\n");
    const QString code = F + "python\ndef f(x):\n    return x * 2\n" + F + "\n";
    QTest::newRow("paragraphs in short pieces") << prose.repeated(6) << 7;
    QTest::newRow("paragraphs and code blocks") << (prose + code).repeated(4) << 11;
    QTest::newRow("ending inside a code block")
        << (prose + code).repeated(2) + F + "js\nlet a = 1;\nlet b" << 5;
    QTest::newRow("one paragraph of many lines") << QString(prose.trimmed() + " ").repeated(10) << 13;
    QString shortParts;
    for (int i = 0; i < 40; ++i)
        shortParts +=
            QStringLiteral("第%1步 step %1\n").arg(i) + F + QStringLiteral("sh\nrun %1\n").arg(i) + F + "\n";
    QTest::newRow("dozens of short paragraphs and blocks") << shortParts << 40;
}

void TestChatViews::streamedReplyAtTheListsEndLooksAsShownWhole()
{
    // A reply that streams at the list's end scrolls what was drawn and paints only what changed
    // and what came into view: at every frame the list must show what a list given the reply so
    // far at once shows (nothing left over from before the scroll, nothing missing).
    QFETCH(QString, reply);
    QFETCH(int, pieceLength);
    ChatFixture f;
    QWidget host;
    host.resize(1000, 420);
    auto* streamed = new ChatMessageList(f.clipboard, f.h.clock, &host);
    streamed->setGeometry(0, 0, 480, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const ChatMessage question{QUuid::createUuid(), ChatMessage::Role::user, QStringLiteral("讲讲快速排序"),
                               false};
    ChatMessage answer{QUuid::createUuid(), ChatMessage::Role::assistant, QString(), true};
    streamed->setMessages({question, answer});
    f.spin(3);
    for (qsizetype at = 0, piece = 0; at < reply.size(); at += pieceLength, ++piece) {
        answer.content = reply.left(at + pieceLength);
        while (streamed->updateMessage(answer)) {
        }
        f.spin(2);
        if (piece % 5 != 4 && at + pieceLength < reply.size())
            continue;
        auto* whole = new ChatMessageList(f.clipboard, f.h.clock, &host);
        whole->setGeometry(500, 0, 480, 400);
        whole->show();
        while (!whole->setMessages({question, answer}).isEmpty()) {
        }
        f.spin(5);
        QCOMPARE(streamed->verticalScrollBar()->value(), streamed->verticalScrollBar()->maximum());
        QCOMPARE(whole->verticalScrollBar()->maximum(), streamed->verticalScrollBar()->maximum());
        const QImage shot = host.screen()->grabWindow(host.winId()).toImage();
        QVERIFY2(shot.copy(streamed->geometry()) == shot.copy(whole->geometry()),
                 qPrintable(QStringLiteral("after %1 characters").arg(answer.content.size())));
        delete whole;
    }
}

void TestChatViews::buttonsLeaveTheFocusInTheComposer()
{
    // A click on a code block's copy button, a reply's copy button or a conversation's delete
    // button leaves the keyboard focus in the composer: what is typed next lands there.
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.store->upsert(f.record(QStringLiteral("older"), 90, {f.message("user", "x")}));
    f.h.service.setReply("POST", "/api/llm/chat",
                         ChatFixture::reply({"Run:\n", F + "sh\nls\n" + F + "\nok"}));
    f.controller->show(std::nullopt);
    f.controller->newSession(std::nullopt);
    QWidget* window = f.controller->window();
    window->setWindowOpacity(1);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    ChatWindowView* pane = paneOf(*f.controller);
    QLineEdit* input = pane->composer()->input();
    f.controller->session()->send(QStringLiteral("list files"));
    QTRY_VERIFY(!f.controller->session()->isBusy());
    f.spin(5);
    auto* reply = qobject_cast<AssistantMessageRow*>(pane->messageList()->rows().at(1));
    auto* block = reply->findChild<CodeBlockView*>();
    QVERIFY(block);
    auto* sidebar = window->findChild<ChatSessionsSidebar*>();
    SessionRow* older = nullptr;
    for (SessionRow* row : sidebar->rows())
        if (row->titleView()->text() == QStringLiteral("older"))
            older = row;
    QVERIFY(older);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(older, &enter);

    const QList<QAbstractButton*> buttons{block->copyButton(), reply->copyButton(), older->deleteButton()};
    int n = 0;
    for (QAbstractButton* button : buttons) {
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        input->clear();
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        f.spin(3);
        QCOMPARE(QApplication::focusWidget(), input);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        QCOMPARE(input->text(), QStringLiteral("typed"));
        ++n;
    }
    QCOMPARE(n, 3);
    QCOMPARE(f.clipboard.log.size(), 4);
}

void TestChatViews::everyButtonHasANameAndQuoteAndErrorCanBeSelected()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.store->upsert(f.record(QString(), 90, {f.message("user", "x")}));
    f.h.service.setReply("POST", "/api/llm/chat",
                         ChatFixture::reply({"Run:\n", F + "sh\nls\n" + F + "\nok"}));
    const QString quote = QStringLiteral("first line of the quote\nsecond line\nthird line");
    f.controller->show(quote);
    f.controller->newSession(quote);
    f.controller->session()->send(QStringLiteral("list files"));
    QTRY_VERIFY(!f.controller->session()->isBusy());
    f.controller->session()->setErrorMessage(QStringLiteral("回复中断，请重试。\n第二行"));
    QWidget* window = f.controller->window();
    window->setWindowOpacity(1);
    f.spin(5);
    // Hovered rows show their delete buttons.
    for (SessionRow* row : window->findChild<ChatSessionsSidebar*>()->rows()) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &enter);
    }
    const auto buttons = window->findChildren<QAbstractButton*>();
    QVERIFY(buttons.size() >= 10);
    for (QAbstractButton* button : buttons) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(), button->metaObject()->className());
    }

    // The collapsed quote and the error text: a drag selects what is shown, Ctrl+C copies it.
    ChatWindowView* pane = paneOf(*f.controller);
    for (ElidedTextView* text : {pane->quoteCard()->collapsedView(), pane->errorBanner()->textView()}) {
        QVERIFY(text->isSelectable());
        const QStringList lines = text->visibleLines(text->width());
        QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, QPoint(1, 3));
        QMouseEvent move(QEvent::MouseMove, QPointF(text->width() - 1, 3),
                         text->mapToGlobal(QPointF(text->width() - 1, 3)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(text, &move);
        QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, QPoint(text->width() - 1, 3));
        QCOMPARE(text->selectedText(), lines.at(0));
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), lines.at(0));
    }
}

void TestChatViews::caretStopsBlinkingWhenLeftAlone()
{
    // The focused input left alone stops its caret's blinking (the program's blink period is 0
    // meanwhile); a key makes it blink again, and so does leaving the field.
    const int blink = QApplication::cursorFlashTime();
    QVERIFY(blink > 0);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    auto* timeout = new CaretBlinkTimeout(field, 50ms);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_VERIFY(timeout->isBlinkStopped());
    QCOMPARE(QApplication::cursorFlashTime(), 0);
    QTest::keyClick(field, Qt::Key_A);
    QVERIFY(!timeout->isBlinkStopped());
    QCOMPARE(QApplication::cursorFlashTime(), blink);
    QTRY_VERIFY(timeout->isBlinkStopped());
    other->setFocus();
    QTRY_COMPARE(QApplication::cursorFlashTime(), blink);
    // The time-out, left behind, may not stop the blink again: a fixed wait past it.
    QTest::qWait(120);
    QCOMPARE(QApplication::cursorFlashTime(), blink);
}

void TestChatViews::textIsNeverMarkup()
{
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"/etc/passwd\"> &amp; **stars**");
    ChatTextView text(ChatStyle::font(13), Qt::white);
    text.setContent(markup);
    QCOMPARE(text.toPlainText(), markup);
    for (auto block = text.document()->begin(); block != text.document()->end(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isImageFormat() &&
                    it.fragment().charFormat().fontWeight() != QFont::Bold);
    ElidedTextView elided(ChatStyle::font(12), Qt::white, 2);
    elided.setText(markup);
    QCOMPARE(elided.visibleLines(2000), QStringList{markup});
    UserMessageRow user(markup);
    QCOMPARE(user.textView()->toPlainText(), markup);
    ChatReplyTextView reply(ChatStyle::font(13), Qt::white, 2);
    reply.setContent(markup);
    QCOMPARE(reply.shownText(), markup);
}

namespace {

// Texts a reply's runs hold: wrapped words, a URL longer than a line, Chinese, right-to-left
// paragraphs, empty lines, a glyph from a fallback font.
void replyTexts()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << QStringLiteral(
        "The idea is simple: split the list around a pivot, sort both halves and join them again.");
    QTest::newRow("long url") << QStringLiteral("see https://example.com/") + QString(160, u'a') +
                                     QStringLiteral(" now");
    QTest::newRow("chinese") << QStringLiteral(
        "先说结论：这个函数的复杂度是 O(n log "
        "n)，瓶颈在排序这一步。对于已经有序的输入，选第一个元素做枢轴会退化。");
    QTest::newRow("right to left") << QStringLiteral(
        "שלום עולם, זהו משפט ארוך למדי שעובר לשורה הבאה\nمرحبا بالعالم، هذه جملة طويلة نوعا ما");
    QTest::newRow("paragraphs and empty lines")
        << QStringLiteral("first paragraph\n\nsecond one after an empty line\n\n\nthird\n");
    QTest::newRow("emoji") << QStringLiteral("ok 👍🏽 done 🎉 and more words to wrap around");
}

// The grapheme boundaries of a text: the positions a cursor can stand at.
QList<qsizetype> cursorPositions(const QString& text)
{
    QList<qsizetype> out{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        out.append(finder.position());
    return out;
}

} // namespace

void TestChatViews::replyTextIsLaidOutAsATextViewLaysItOut_data()
{
    replyTexts();
}

void TestChatViews::replyTextIsLaidOutAsATextViewLaysItOut()
{
    // A reply's text looks as the program's text view shows it: the same lines at the same
    // heights at every width, also when it arrived in pieces and when the width changes; and
    // the same pixels.
    QFETCH(QString, text);
    const QFont font = ChatStyle::font(13);
    const QColor color = ChatStyle::white(0.94);
    ChatTextView reference(font, color);
    reference.setFillsWidth(true);
    reference.setLineSpacing(2);
    reference.setContent(text);
    ChatReplyTextView whole(font, color, 2);
    whole.setContent(text);
    ChatReplyTextView grown(font, color, 2);
    for (qsizetype at = 0; at < text.size(); at += 3) {
        grown.appendText(text.mid(at, 3));
        // Laid out between pieces, as the row does while the reply streams.
        grown.heightForWidth(240);
    }
    QCOMPARE(grown.content(), text);
    QCOMPARE(grown.shownText(), text);
    for (const int width : {90, 240, 430, 240}) {
        const int expected = reference.heightForWidth(width);
        QCOMPARE(whole.heightForWidth(width), expected);
        QCOMPARE(grown.heightForWidth(width), expected);
        grown.resize(width, expected);
        QCOMPARE(grown.sizeHint().height(), expected);
    }

    auto drawn = [](QWidget& view, int width) {
        view.resize(width, view.heightForWidth(width));
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const int width : {240, 430}) {
        const QImage expected = drawn(reference, width);
        QCOMPARE(drawn(whole, width), expected);
        QCOMPARE(drawn(grown, width), expected);
    }
}

void TestChatViews::replyTextGrownBitByBitLooksAsLaidOutWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chunkLength");
    QTest::addColumn<int>("width");
    // The width the view takes halfway through; 0 for none.
    QTest::addColumn<int>("laterWidth");
    QTest::addColumn<bool>("showCursor");
    const QString words = QStringLiteral(
        "The idea is simple: split the list around a pivot, sort both halves and join them again. "
        "For input that is already sorted, taking the first element as the pivot degrades to n². ");
    const QString chinese = QStringLiteral(
        "先说结论这个函数的复杂度是瓶颈在排序这一步对于已经有序的输入选第一个元素做枢轴会退化成平方"
        "下面是一个可以直接运行的版本注释里写了每一步在做什么所以可以放心地复制过去试一试看看结果");
    QTest::newRow("latin words") << words.repeated(3) << 3 << 240 << 0 << true;
    QTest::newRow("latin, a word longer than the line broken anywhere")
        << words + QStringLiteral("https://example.com/") + QString(300, u'a') + QStringLiteral(" and ") +
               QString(90, u'w') + u' ' + words
        << 7 << 240 << 0 << true;
    QTest::newRow("chinese without spaces, one character at a time")
        << chinese.repeated(2) << 1 << 240 << 0 << true;
    QTest::newRow("latin and chinese mixed")
        << QStringLiteral("The idea 很简单: split the list 围绕一个枢轴, sort both halves 然后合并. "
                          "对于已经有序的输入 (already sorted), 选第一个元素 degrades 到 O(n²)。")
               .repeated(3)
        << 5 << 300 << 0 << true;
    QTest::newRow("emoji")
        << QStringLiteral(
               "ok 👍🏽 done 🎉🎉🎉 and 👨‍👩‍👧 more words 🇫🇷🇩🇪 to wrap ")
               .repeated(5)
        << 4 << 200 << 0 << true;
    QTest::newRow("width change mid-stream") << words.repeated(2) + chinese << 6 << 300 << 170 << true;
    QTest::newRow("paragraphs, chunks across their ends")
        << QStringLiteral("first paragraph with a few words in it\n\n") + words + u'\n' + chinese + u'\n' +
               words
        << 11 << 240 << 0 << true;
    QTest::newRow("without the cursor glyph") << words.repeated(2) << 4 << 240 << 0 << false;
    QTest::newRow("right to left")
        << QStringLiteral("שלום עולם, זהו משפט ארוך למדי שעובר לשורה הבאה ").repeated(4) << 5 << 240 << 0
        << true;
    QTest::newRow("latin then arabic")
        << words + QStringLiteral("مرحبا بالعالم، هذه جملة طويلة نوعا ما ").repeated(3) << 5 << 240 << 0
        << true;
}

void TestChatViews::replyTextGrownBitByBitLooksAsLaidOutWhole()
{
    // Text added at the end lays out again only the lines it can move: grown a few characters at a time at
    // the view's width, the view has the lines, the places and the pixels of one that got the
    // whole text at once, selection included.
    QFETCH(QString, text);
    QFETCH(int, chunkLength);
    QFETCH(int, width);
    QFETCH(int, laterWidth);
    QFETCH(bool, showCursor);
    const QFont font = ChatStyle::font(13);
    const QColor color = ChatStyle::white(0.94);
    ChatReplyTextView grown(font, color, 2);
    grown.setContent(QString(), showCursor);
    grown.resize(width, grown.heightForWidth(width));
    ChatReplyTextView whole(font, color, 2);

    auto drawn = [](QWidget& view) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto compare = [&](const QString& shown) {
        whole.setContent(shown, showCursor);
        whole.resize(grown.width(), whole.heightForWidth(grown.width()));
        QCOMPARE(grown.heightForWidth(grown.width()), whole.height());
        QCOMPARE(grown.lineCount(), whole.lineCount());
        QCOMPARE(grown.contentWidth(), whole.contentWidth());
        QCOMPARE(grown.shownText(), whole.shownText());
        for (const qsizetype position : cursorPositions(shown))
            QVERIFY2(grown.pointOf(position) == whole.pointOf(position),
                     qPrintable(QStringLiteral("position %1 of %2").arg(position).arg(shown.size())));
        for (int y = 0; y < whole.height(); y += 3)
            for (int x = 0; x < whole.width(); x += 9)
                QVERIFY2(grown.positionAt(QPointF(x, y)) == whole.positionAt(QPointF(x, y)),
                         qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
    };

    qsizetype at = 0;
    int step = 0;
    while (at < text.size()) {
        qsizetype length = qMin<qsizetype>(chunkLength, text.size() - at);
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            ++length;
        grown.appendText(text.mid(at, length));
        at += length;
        // As the row does while the reply streams: the view takes the height it asks for.
        grown.resize(grown.width(), grown.heightForWidth(grown.width()));
        if (laterWidth > 0 && at >= text.size() / 2 && grown.width() != laterWidth)
            grown.resize(laterWidth, grown.heightForWidth(laterWidth));
        if (++step % 9 == 0) {
            compare(text.left(at));
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(drawn(grown), drawn(whole));
        }
    }
    compare(text);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(drawn(grown), drawn(whole));
    // A selection from the first lines to the last looks the same, and so does the text grown
    // further after it.
    grown.select(text.size() / 5, text.size() - 3);
    whole.select(text.size() / 5, text.size() - 3);
    QCOMPARE(grown.selectedText(), whole.selectedText());
    QCOMPARE(drawn(grown), drawn(whole));
    grown.appendText(QStringLiteral(" and then some more words at the end"));
    whole.setContent(text + QStringLiteral(" and then some more words at the end"), showCursor);
    grown.select(text.size() / 3, text.size() / 2);
    whole.select(text.size() / 3, text.size() / 2);
    whole.resize(grown.width(), whole.heightForWidth(grown.width()));
    QCOMPARE(grown.heightForWidth(grown.width()), whole.height());
    grown.resize(whole.size());
    QCOMPARE(drawn(grown), drawn(whole));
}

void TestChatViews::replyTextSelectedWithTheMouseIsCopied_data()
{
    replyTexts();
}

void TestChatViews::replyTextSelectedWithTheMouseIsCopied()
{
    // Every place the cursor can stand is found again at its point on screen; a drag from one to
    // another selects the text between them, which Ctrl+C and the X11 selection hand on as it is.
    QFETCH(QString, text);
    QWidget host;
    auto* view = new ChatReplyTextView(ChatStyle::font(13), ChatStyle::white(0.94), 2, &host);
    view->setContent(text);
    view->setGeometry(10, 10, 240, view->heightForWidth(240));
    host.resize(260, view->height() + 20);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QList<qsizetype> positions = cursorPositions(text);
    // Every point finds the place in the text that the program's text view finds there.
    ChatTextView reference(ChatStyle::font(13), ChatStyle::white(0.94), &host);
    reference.setFillsWidth(true);
    reference.setLineSpacing(2);
    reference.setContent(text);
    reference.setGeometry(10, view->height() + 20, 240, view->height());
    host.resize(260, 2 * view->height() + 30);
    reference.show();
    QTRY_COMPARE(reference.heightForWidth(240), view->height());
    for (int y = 0; y < view->height(); y += 4)
        for (int x = 0; x < view->width(); x += 5)
            QVERIFY2(view->positionAt(QPointF(x, y)) == reference.cursorForPosition(QPoint(x, y)).position(),
                     qPrintable(QStringLiteral("at %1,%2: %3 / %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(view->positionAt(QPointF(x, y)))
                                    .arg(reference.cursorForPosition(QPoint(x, y)).position())));
    // Outside the text: before its start, after its end.
    QCOMPARE(view->positionAt(QPointF(view->width() / 2, -5)), 0);
    QCOMPARE(view->positionAt(QPointF(view->width() / 2, view->height() + 5)), text.size());

    // A drag selects what the text view selects between the same two points.
    const QPoint press = view->pointOf(positions.at(positions.size() / 4)).toPoint();
    const QPoint release = view->pointOf(positions.at(positions.size() * 3 / 4)).toPoint();
    const int from = reference.cursorForPosition(press).position();
    const int to = reference.cursorForPosition(release).position();
    QVERIFY(from != to);
    QTest::mousePress(view, Qt::LeftButton, {}, press);
    QTest::mouseMove(view, (press + release) / 2);
    QTest::mouseMove(view, release);
    QTest::mouseRelease(view, Qt::LeftButton, {}, release);
    const QString selected = text.mid(qMin(from, to), qAbs(to - from));
    QCOMPARE(view->selectedText(), selected);
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection())
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), selected);
    clipboard->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(clipboard->text(), selected);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->selectedText(), text);
    // From a click, the keyboard takes the selection on to the end and back to the start.
    QTest::mouseClick(view, Qt::LeftButton, {}, press);
    QCOMPARE(view->selectedText(), QString());
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), text.mid(from));
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), text.left(from));

    // A third click right after a double click selects the paragraph under the pointer; one after
    // the double-click interval is a click of its own.
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    auto send = [&](QEvent::Type type, ulong timestamp) {
        QMouseEvent event(type, QPointF(press), view->mapToGlobal(QPointF(press)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(view, &event);
    };
    const qsizetype paragraphStart = from > 0 ? text.lastIndexOf(u'\n', from - 1) + 1 : 0;
    const qsizetype paragraphEnd = text.indexOf(u'\n', paragraphStart);
    const QString paragraph = text.mid(paragraphStart, paragraphEnd < 0 ? text.size() - paragraphStart
                                                                        : paragraphEnd - paragraphStart);
    for (const auto& [thirdAfter, expected] :
         {std::pair{interval / 2, paragraph}, {interval + 1, QString()}}) {
        const ulong at = 1'000'000;
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonRelease, at + 10);
        send(QEvent::MouseButtonDblClick, at + 20);
        send(QEvent::MouseButtonRelease, at + 30);
        send(QEvent::MouseButtonPress, at + 20 + thirdAfter);
        send(QEvent::MouseButtonRelease, at + 30 + thirdAfter);
        QCOMPARE(view->selectedText(), expected);
    }
}

void TestChatViews::longWordsWrapInsideTheBubble()
{
    const QString url = QStringLiteral("https://example.com/") + QString(220, u'a');
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new UserMessageRow(url);
    layout->addWidget(row);
    layout->addStretch(1);
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(host.minimumSizeHint().width() < 400);
    QVERIFY2(row->bubble()->x() >= UserMessageRow::leadingSpace,
             qPrintable(QString::number(row->bubble()->x())));
    QVERIFY(row->bubble()->geometry().right() < 400);
    // Wrapped onto several lines, all of it shown.
    QVERIFY(row->textView()->height() > 3 * QFontMetrics(row->textView()->font()).height());
    QCOMPARE(row->textView()->height(), row->textView()->heightForWidth(row->textView()->width()));
}

void TestChatViews::errorBannerShowsTwoLinesAndEvenAnEmptyText()
{
    ChatFixture f;
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    QVERIFY(!pane->errorBanner()->isVisibleTo(pane));
    f.controller->session()->setErrorMessage(QString());
    QVERIFY(pane->errorBanner()->isVisibleTo(pane));
    f.controller->session()->setErrorMessage(QStringLiteral("first line\nsecond line\nthird line"));
    const QStringList lines = pane->errorBanner()->textView()->visibleLines(500);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("first line"));
    QCOMPARE(lines.at(1), QStringLiteral("second line…"));
    f.controller->session()->setErrorMessage(std::nullopt);
    QVERIFY(!pane->errorBanner()->isVisibleTo(pane));
}

void TestChatViews::quoteCard_data()
{
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("length");
    QTest::addColumn<bool>("toggle");
    QTest::newRow("two Chinese characters") << "你好"
                                            << "2 字" << false;
    QTest::newRow("80 on one line") << QString(80, u'x') << "80 字" << false;
    QTest::newRow("81") << QString(81, u'x') << "81 字" << true;
    QTest::newRow("two short lines") << "a\nb"
                                     << "3 字" << true;
    QTest::newRow("counted in characters")
        << QString(QStringLiteral("👍🏽")).repeated(80) << "80 字" << false;
}

void TestChatViews::quoteCard()
{
    QFETCH(QString, quote);
    QFETCH(QString, length);
    QFETCH(bool, toggle);
    ChatFixture f;
    f.controller->show(quote);
    ChatWindowView* pane = paneOf(*f.controller);
    ChatQuoteCard* card = pane->quoteCard();
    QVERIFY(card->isVisibleTo(pane));
    QCOMPARE(card->lengthLabel()->text(), length);
    QCOMPARE(card->toggleButton()->isVisibleTo(card), toggle);
    QCOMPARE(card->toggleButton()->text(), QStringLiteral("展开"));
    // Collapsed: at most two lines, and the card gives them the height they need at its width.
    f.spin(3);
    ElidedTextView* collapsed = card->collapsedView();
    QVERIFY(collapsed->visibleLines(collapsed->width()).size() <= 2);
    QCOMPARE(collapsed->height(), collapsed->heightForWidth(collapsed->width()));
    QTest::mouseClick(card->removeButton(), Qt::LeftButton);
    QVERIFY(!f.controller->session()->attachedContext());
    QVERIFY(!card->isVisibleTo(pane));
}

void TestChatViews::longQuoteExpands_data()
{
    QTest::addColumn<QString>("quote");
    QTest::newRow("81") << QString(81, u'x');
    QTest::newRow("two short lines") << "a\nb";
}

void TestChatViews::longQuoteExpands()
{
    QFETCH(QString, quote);
    ChatFixture f;
    f.controller->show(quote);
    ChatQuoteCard* card = paneOf(*f.controller)->quoteCard();
    QVERIFY(card->toggleButton()->isVisibleTo(card));
    f.spin(3);
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    QVERIFY(card->isExpanded());
    QCOMPARE(card->toggleButton()->text(), QStringLiteral("收起"));
    QVERIFY(!card->collapsedView()->isVisibleTo(card));
    // Expanded stays expanded for a new short quote, which has no toggle.
    f.controller->show(QStringLiteral("short"));
    QVERIFY(card->isExpanded());
    QVERIFY(!card->toggleButton()->isVisibleTo(card));
}

void TestChatViews::composerSendsAndClears()
{
    ChatFixture f;
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"ok"}));
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    QLineEdit* input = pane->composer()->input();
    QCOMPARE(input->placeholderText(), QStringLiteral("问 声笺 AI 任何问题…"));
    input->setText(QStringLiteral("  word  "));
    QVERIFY(pane->canSend());
    QVERIFY(pane->composer()->sendButton()->isEnabled());
    QVERIFY(pane->composer()->translateButton()->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QString());
    ChatSession* session = f.controller->session();
    QCOMPARE(session->messages().at(0).content, QStringLiteral("word"));
    QTRY_VERIFY(!session->isBusy());
    // The list took the place of the empty state.
    QVERIFY(pane->messageList()->isVisibleTo(pane));
    QCOMPARE(pane->messageList()->rows().size(), 2);
}

void TestChatViews::composerSendsNoBlankText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("spaces only") << "   ";
    QTest::newRow("an ideographic space only") << "\u3000";
}

void TestChatViews::composerSendsNoBlankText()
{
    QFETCH(QString, typed);
    ChatFixture f;
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"ok"}));
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    QLineEdit* input = pane->composer()->input();
    input->setText(typed);
    QVERIFY(!pane->canSend());
    QVERIFY(!pane->composer()->sendButton()->isEnabled());
    QVERIFY(!pane->composer()->translateButton()->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QString());
    QVERIFY(f.controller->session()->messages().isEmpty());
    QVERIFY(pane->emptyState()->isVisibleTo(pane));
}

void TestChatViews::textTheConversationRefusesStaysInTheField_data()
{
    QTest::addColumn<QString>("boundAtSend");
    QTest::addColumn<bool>("taken");
    QTest::newRow("its own account") << "A" << true;
    QTest::newRow("another account signed in since") << "B" << false;
}

void TestChatViews::textTheConversationRefusesStaysInTheField()
{
    // The pane on its own: the window's controller closes it once another account signs in, but
    // a send refused for any reason keeps what the user typed. (A full store: tst_chat_store.)
    QFETCH(QString, boundAtSend);
    QFETCH(bool, taken);
    ChatFixture f;
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({"ok"}));
    QVERIFY(f.bind(QStringLiteral("A")));
    ChatSession session(*f.store, f.h.api());
    QVERIFY(f.bind(boundAtSend));
    ChatWindowView pane(&session, f.controller->aiService(), f.clipboard, f.h.clock);
    pane.show();
    QLineEdit* input = pane.composer()->input();
    input->setText(QStringLiteral("question"));
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), taken ? QString() : QStringLiteral("question"));
    QCOMPARE(session.messages().size(), taken ? 2 : 0);
    QTRY_VERIFY(!session.isBusy());
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), taken ? 1 : 0);
}

void TestChatViews::inputIsDisabledWhileAReplyStreams()
{
    ChatFixture f;
    auto held = ChatFixture::reply({"x"});
    held.holdChunks = true;
    f.h.service.setReply("POST", "/api/llm/chat", held);
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    QLineEdit* input = pane->composer()->input();
    input->setText(QStringLiteral("question"));
    pane->submit();
    QVERIFY(!input->isEnabled());
    input->setText(QStringLiteral("next"));
    QVERIFY(!pane->composer()->sendButton()->isEnabled());
    QVERIFY(!pane->composer()->translateButton()->isEnabled());
    QTRY_COMPARE(f.h.service.heldChunkCount(), 2);
    f.h.service.releaseChunks(2);
    QTRY_VERIFY(input->isEnabled());
    QVERIFY(pane->composer()->sendButton()->isEnabled());
}

void TestChatViews::piecesAreShownWhileTheReplyGoesOn()
{
    // Each piece reaches the window while the reply goes on, also one that comes right after a
    // frame and has no later piece (nor the reply's end) to go with.
    ChatFixture f;
    ChatSession* session = f.showMidReply(QStringLiteral("first"), QStringLiteral(" second"));
    QVERIFY(session);
    ChatWindowView* pane = paneOf(*f.controller);
    auto shown = [&] {
        const auto rows = pane->messageList()->rows();
        auto* row = rows.size() == 2 ? qobject_cast<AssistantMessageRow*>(rows.at(1)) : nullptr;
        auto* text = row && !row->segmentWidgets().isEmpty()
                         ? qobject_cast<ChatReplyTextView*>(row->segmentWidgets().first())
                         : nullptr;
        return text ? text->shownText() : QString();
    };
    QTRY_VERIFY2(shown().startsWith(QStringLiteral("first")), qPrintable(shown()));
    f.h.service.releaseChunks(1);
    QTRY_VERIFY2(shown().startsWith(QStringLiteral("first second")), qPrintable(shown()));
    QVERIFY(session->isBusy());
    f.h.service.releaseChunks(1);
    QTRY_VERIFY(!session->isBusy());
    QCOMPARE(shown(), QStringLiteral("first second"));
}

void TestChatViews::translationTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::newRow("one ideograph among English") << "translate 这 please"
                                                 << "en";
    QTest::newRow("English only") << "hello world"
                                  << "zh";
    QTest::newRow("kana only") << "ひらがな"
                               << "zh";
    QTest::newRow("a full-width comma") << "，"
                                        << "zh";
    QTest::newRow("an extension-block ideograph") << "\U00020000"
                                                  << "zh";
    QTest::newRow("the block's last") << "\u9FFF"
                                      << "en";
}

void TestChatViews::translationTarget()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QCOMPARE(ChatWindowView::translationTarget(text), target);
}

void TestChatViews::translation_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("input"); // what the input shows afterwards
    QTest::addColumn<QString>("error");
    QTest::newRow("translated") << Reply::json(QJsonObject{{"text", "  Hello world \n"}}) << "Hello world"
                                << QString();
    QTest::newRow("only white space back")
        << Reply::json(QJsonObject{{"text", " \n "}}) << " 你好世界 " << QString();
    QTest::newRow("fails") << Reply::json(QJsonObject{{"detail", "busy"}}, 500) << " 你好世界 "
                           << QStringLiteral("翻译失败：500: busy");
}

void TestChatViews::translation()
{
    QFETCH(Reply, reply);
    QFETCH(QString, input);
    QFETCH(QString, error);
    ChatFixture f;
    f.h.service.setReply("POST", "/api/llm/translate", reply);
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    pane->composer()->input()->setText(QStringLiteral(" 你好世界 "));
    QTest::mouseClick(pane->composer()->translateButton(), Qt::LeftButton);
    QVERIFY(pane->isTranslating());
    QVERIFY(!pane->composer()->translateButton()->isEnabled());
    QVERIFY(pane->composer()->input()->isEnabled());
    QTRY_VERIFY(!pane->isTranslating());
    QCOMPARE(pane->composer()->input()->text(), input);
    QCOMPARE(f.controller->session()->errorMessage().value_or(QString()), error);
    const auto sent = f.h.service.requests("POST", "/api/llm/translate").at(0).json();
    QCOMPARE(sent, (QJsonObject{{"text", "你好世界"}, {"targetLanguage", "en"}}));
    QVERIFY(f.h.service.requests("POST", "/api/llm/chat").isEmpty());
}

void TestChatViews::aTranslationOutlivingItsPaneChangesNothing()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.h.service.setReply("POST", "/api/llm/translate", Reply::stall());
    f.controller->show(std::nullopt);
    ChatWindowView* pane = paneOf(*f.controller);
    pane->composer()->input()->setText(QStringLiteral("hello"));
    pane->translateInput();
    QTRY_COMPARE(f.h.service.requests("POST", "/api/llm/translate").size(), 1);
    f.controller->newSession(QStringLiteral("other")); // still unused: the same pane
    f.controller->close();                             // now the pane goes with its window
    QTRY_VERIFY(!f.controller->window());
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("DELETE").size(), 1);
    // The translation fails late, its pane long gone.
    f.h.clock.advance(120s);
    f.spin(10);
    QVERIFY(f.store->allSessions().isEmpty());
}

void TestChatViews::relativeTimes_data()
{
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<QString>("text");
    // "now" is 23:30 local time.
    QTest::newRow("59 s") << 59 << "刚刚";
    QTest::newRow("in the future") << -300 << "刚刚";
    QTest::newRow("60 s") << 60 << "1 分钟前";
    QTest::newRow("3599 s") << 3599 << "59 分钟前";
    QTest::newRow("an hour, today") << 3600 << "今天 22:30";
    QTest::newRow("yesterday") << 24 * 3600 << "昨天";
    QTest::newRow("two days") << 48 * 3600 << "12 月 29 日";
}

void TestChatViews::relativeTimes()
{
    QFETCH(int, secondsAgo);
    QFETCH(QString, text);
    const QDateTime now(QDate(2025, 12, 31), QTime(23, 30), QTimeZone::systemTimeZone());
    QCOMPARE(SessionList::relativeTime(now.addSecs(-secondsAgo), now), text);
    // Just after midnight, 40 minutes ago is still minutes; two hours ago is yesterday.
    const QDateTime early(QDate(2026, 1, 1), QTime(0, 20), QTimeZone::systemTimeZone());
    QCOMPARE(SessionList::relativeTime(early.addSecs(-40 * 60), early), QStringLiteral("40 分钟前"));
    QCOMPARE(SessionList::relativeTime(early.addSecs(-2 * 3600), early), QStringLiteral("昨天"));
}

void TestChatViews::sidebarListsAndActs()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(std::nullopt);
    auto* sidebar = f.controller->window()->findChild<ChatSessionsSidebar*>();
    // The new conversation of this opening.
    QCOMPARE(sidebar->rows().size(), 1);
    QVERIFY(sidebar->rows().at(0)->isActive());
    QCOMPARE(sidebar->rows().at(0)->timeLabel()->text(), QStringLiteral("刚刚"));
    // Another conversation from elsewhere shows at the next reload, newest first.
    auto other = f.record(QStringLiteral("<i>other</i>"), 0, {f.message("user", "x")});
    f.h.clock.advance(1s);
    f.store->upsert(other);
    QCOMPARE(sidebar->rows().size(), 1);
    QTest::mouseClick(sidebar->rows().at(0), Qt::LeftButton); // the shown one: reload on no change
    QTest::mouseClick(sidebar->newButton(), Qt::LeftButton);  // reuses the unused one, then reloads
    QCOMPARE(sidebar->rows().size(), 2);
    QCOMPARE(sidebar->rows().at(0)->titleView()->text(), QStringLiteral("<i>other</i>"));
    // A click on a row switches; the highlight moves with the reload.
    QTest::mouseClick(sidebar->rows().at(0), Qt::LeftButton);
    QCOMPARE(f.controller->session()->id(), other.id);
    f.spin(2);
    QVERIFY(sidebar->rows().at(0)->isActive());
    // The delete button shows only under the pointer, and deletes without asking.
    SessionRow* row = sidebar->rows().at(0);
    QVERIFY(!row->deleteButton()->isVisibleTo(row));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    QVERIFY(row->deleteButton()->isVisibleTo(row));
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    f.spin(2);
    QVERIFY(!f.store->session(other.id));
    // The unused new one went when the window left it: a new one is shown in its place.
    QCOMPARE(sidebar->rows().size(), 1);
    QCOMPARE(sidebar->rows().at(0)->sessionId(), f.controller->session()->id());
    QVERIFY(sidebar->rows().at(0)->isActive());
    QVERIFY(!sidebar->showsEmptyState());
}

// The row's delete button shows only under the pointer; a screen reader finds the deletion among
// the row's actions instead.
void TestChatViews::screenReaderDeletesAConversation()
{
    ChatFixture f;
    f.store->setCurrentUser(QStringLiteral("u1"));
    const auto older = f.record(QStringLiteral("older"), 90, {f.message("user", "x")});
    f.store->upsert(older);
    f.controller->show(std::nullopt);
    f.controller->newSession(std::nullopt);
    auto* sidebar = f.controller->window()->findChild<ChatSessionsSidebar*>();
    const auto rows = sidebar->rows();
    const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                    [&](const SessionRow* row) { return row->sessionId() == older.id; });
    QVERIFY(found != rows.cend());
    SessionRow* row = *found;
    QVERIFY(!row->deleteButton()->isVisibleTo(row));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("older"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(),
             (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("删除对话")}));
    actions->doAction(QStringLiteral("删除对话"));
    QTRY_VERIFY(!f.store->session(older.id));
    for (const SessionRow* left : sidebar->rows())
        QVERIFY(left->sessionId() != older.id);
}

void TestChatViews::headerMovesTheWindowAndItsButtonCloses()
{
    ChatFixture f;
    f.controller->show(std::nullopt);
    QWidget* window = f.controller->window();
    ChatWindowView* pane = paneOf(*f.controller);
    auto* header = pane->findChild<WindowDragHandle*>();
    QVERIFY(header);
    const QPoint before = window->pos();
    // Dragged by hand where no window manager moves it.
    const QPoint start(60, 10);
    QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 20)),
                     QPointF(header->mapToGlobal(start + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(header, &move);
    QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 20));
    QCOMPARE(window->pos(), before + QPoint(30, 20));
    // The close button closes and moves nothing.
    QCOMPARE(pane->closeButton()->toolTip(), QStringLiteral("关闭（Esc）"));
    QTest::mouseClick(pane->closeButton(), Qt::LeftButton);
    QVERIFY(!f.controller->window());
    QCOMPARE(window->pos(), before + QPoint(30, 20));
}

void TestChatViews::screenshots()
{
    const QString dir = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    ChatFixture f;
    // Two conversations from before: one from the day before yesterday, one of 45 minutes ago.
    QVERIFY(
        f.writeFile(QStringLiteral("u1"),
                    ChatSessionsStore::encodeFile(
                        {f.record(QStringLiteral("上周的周报改写"), 60 * 50, {f.message("user", "a")}),
                         f.record(QStringLiteral("这段英文是什么意思 a very long title that does not fit"),
                                  45, {f.message("user", "b")})})));
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto save = [&](const QString& name) {
        f.spin(5);
        QWidget* window = f.controller->window();
        QVERIFY(window);
        const QImage shot = window->grab().toImage();
        QVERIFY(!shot.isNull());
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(shot.save(QDir(dir).filePath(QStringLiteral("chat-") + name + QStringLiteral(".png"))));
        }
    };
    // The empty state of a new conversation.
    f.controller->show(std::nullopt);
    f.controller->newSession(std::nullopt);
    QWidget* window = f.controller->window();
    window->setWindowOpacity(1);
    save(QStringLiteral("empty"));

    // A reply with a code block, and the two earlier conversations in the sidebar.
    f.controller->close();
    auto reply = ChatFixture::reply({"先说结论：用内置排序即可。\n", F + "python\ndef quick_sort(xs):\n",
                                     "    if len(xs) <= 1:\n        return xs\n    pivot = xs[0]\n",
                                     "    return quick_sort([x for x in xs[1:] if x < pivot]) + [pivot] + "
                                     "quick_sort([x for x in xs[1:] if x >= pivot])\n" +
                                         F + "\n平均复杂度 O(n log n)。"});
    f.h.service.setReply("POST", "/api/llm/chat", reply);
    f.controller->show(std::nullopt);
    f.controller->newSession(std::nullopt);
    f.controller->session()->send(QStringLiteral("给我一个 Python 快速排序实现"));
    QTRY_VERIFY(!f.controller->session()->isBusy());
    f.controller->window()->setWindowOpacity(1);
    f.spin(20);
    save(QStringLiteral("reply-code-block"));
    QCOMPARE(f.controller->window()->findChild<ChatSessionsSidebar*>()->rows().size(), 3);

    // A long quote, folded.
    QString quote;
    for (int i = 1; i <= 12; ++i)
        quote +=
            QStringLiteral("第 %1 行：这是从别的程序里选中的一大段文字，用来看引用卡片如何折叠。\n").arg(i);
    f.controller->show(quote.trimmed());
    save(QStringLiteral("long-quote"));
    auto* card = paneOf(*f.controller)->quoteCard();
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    save(QStringLiteral("long-quote-expanded"));
    f.controller->session()->setErrorMessage(QStringLiteral("回复中断，请重试。"));
    save(QStringLiteral("error-banner"));
}

QTEST_MAIN(TestChatViews)
#include "tst_chat_views.moc"
