/*
 * Shows a quoted selection as a rounded card: a caption with a grapheme count and an expand
 * toggle, the quote, and a remove button whose click is passed on as removeRequested. setQuote
 * fills the count and both text views. The toggle and setExpanded flip m_expanded. Both paths end
 * in refresh, which shows either the two-line elided view or the scroll area and sizes the latter.
 * The card and its accent bar are painted, not widgets, inside margins the constructor's layout
 * leaves for them.
 */
#include "chat/ChatQuoteCard.h"

#include "chat/ChatButton.h"
#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"
#include "chat/ElidedTextView.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"
#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The card sits 14 px in from the pane's sides and 6 px above what follows.
constexpr int kOuterLeft = 14;
constexpr int kOuterRight = 14;
constexpr int kOuterBottom = 6;
} // namespace

ChatQuoteCard::ChatQuoteCard(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // Each margin is the painted card's outer inset plus its inner padding: 14 + 12 on each side,
    // 9 at the top, and 6 + 9 at the bottom.
    row->setContentsMargins(kOuterLeft + 12, 9, kOuterRight + 12, kOuterBottom + 9);
    // The accent bar (2.5 px) is painted in the first 2.5 px of the card's content; 10 px apart.
    row->setSpacing(0);
    row->addSpacing(2 + 10);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(8);
    QFont captionFont = ChatStyle::font(10, QFont::DemiBold);
    captionFont.setCapitalization(QFont::AllUppercase);
    caption->addWidget(
        new PlainTextLabel(loc(QStringLiteral("引用选中内容")), captionFont, ChatStyle::white(0.55)));
    m_length = new PlainTextLabel(QString(), ChatStyle::font(10), ChatStyle::white(0.35));
    caption->addWidget(m_length);
    caption->addStretch(1);
    m_toggle = new ChatButton(QString(), 0, ChatStyle::white(0.65), loc(QStringLiteral("展开")),
                              ChatStyle::font(10, QFont::Medium), this);
    // Each click flips the state through setExpanded, which redraws the toggle's label and swaps
    // the views.
    connect(m_toggle, &ChatButton::clicked, this, [this] { setExpanded(!m_expanded); });
    caption->addWidget(m_toggle);
    column->addLayout(caption);

    // Shown while collapsed. The scroll area below, holding the whole quote, is shown while
    // expanded; refresh keeps exactly one of the two visible.
    m_collapsed = new ElidedTextView(ChatStyle::font(12), ChatStyle::white(0.78), 2, this);
    m_collapsed->setSelectable(true);
    column->addWidget(m_collapsed);
    m_expandedArea = new QScrollArea(this);
    ChatStyle::makeTransparent(m_expandedArea);
    m_expandedArea->setWidgetResizable(true);
    m_expandedArea->setFocusPolicy(Qt::NoFocus);
    m_expandedArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_expandedText = new ChatTextView(ChatStyle::font(12), ChatStyle::white(0.82));
    m_expandedArea->setWidget(m_expandedText);
    m_expandedText->setAutoFillBackground(false);
    m_expandedArea->hide();
    column->addWidget(m_expandedArea);
    row->addLayout(column, 1);

    row->addSpacing(8);
    m_remove = new ChatButton(QStringLiteral("xmark.circle.fill"), 13, ChatStyle::white(0.4), QString(),
                              QFont(), this);
    m_remove->setToolTip(loc(QStringLiteral("移除引用")));
    connect(m_remove, &ChatButton::clicked, this, &ChatQuoteCard::removeRequested);
    row->addWidget(m_remove, 0, Qt::AlignTop);
    // Never squeezed below the height its text needs at its width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool ChatQuoteCard::isLong(const QString& quote)
{
    // Counts graphemes, so 80 characters is still short and 81 is long. Any line feed makes a
    // quote long whatever its length.
    return quote.contains(QLatin1Char('\n')) || Graphemes::count(quote) > longQuoteLength;
}

void ChatQuoteCard::setQuote(const QString& quote)
{
    // The length label starts empty, so the first call always goes through, even for an empty
    // quote that equals the initial m_quote.
    if (quote == m_quote && !m_length->text().isEmpty())
        return;
    m_quote = quote;
    m_length->setText(loc(QStringLiteral("%1 字")).arg(Graphemes::count(quote)));
    m_collapsed->setText(quote);
    m_expandedText->setContent(quote);
    refresh();
}

void ChatQuoteCard::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    refresh();
}

void ChatQuoteCard::refresh()
{
    m_toggle->setVisible(isLong(m_quote));
    m_toggle->setLabel(m_expanded ? loc(QStringLiteral("收起")) : loc(QStringLiteral("展开")));
    m_collapsed->setVisible(!m_expanded);
    m_expandedArea->setVisible(m_expanded);
    // Sized before updateGeometry so the card's new size hint already includes the scroll area's
    // fixed height.
    fitExpandedHeight();
    updateGeometry();
    QWidget::update();
}

void ChatQuoteCard::fitExpandedHeight()
{
    if (!m_expanded)
        return;
    // As tall as the quote, up to 160 px; taller quotes scroll.
    const int width = qMax(100, m_expandedArea->viewport()->width() - 10);
    // A quote needing 240 px gets 160 px and scrolls; one needing 90 px gets exactly 90.
    const int height = qMin(expandedMaxHeight, m_expandedText->heightForWidth(width));
    // Set only on a change, so a resize that keeps the height does not set it again and start
    // another layout pass through resizeEvent.
    if (m_expandedArea->height() != height)
        m_expandedArea->setFixedHeight(height);
}

void ChatQuoteCard::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // At a new width the expanded text wraps anew, so its height is worked out again.
    fitExpandedHeight();
}

void ChatQuoteCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(rect()).adjusted(kOuterLeft + 0.5, 0.5, -kOuterRight - 0.5, -kOuterBottom - 0.5);
    p.setPen(QPen(ChatStyle::white(0.06), 1));
    p.setBrush(ChatStyle::white(0.06));
    p.drawRoundedRect(card, 10, 10);
    // The accent bar, as tall as the row.
    const QRectF bar(card.left() + 11.5, card.top() + 8.5, 2.5, card.height() - 17);
    p.setPen(Qt::NoPen);
    p.setBrush(ChatStyle::white(0.22));
    p.drawRoundedRect(bar, 1.25, 1.25);
}
