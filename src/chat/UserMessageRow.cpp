/*
 * Shows a user message as a painted bubble holding a text view, placed after a spacer in a row.
 * The spacer takes whatever width the bubble leaves, so the bubble sits at the right edge.
 */
#include "chat/UserMessageRow.h"

#include "chat/ChatStyle.h"
#include "chat/ChatTextView.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
// The bubble behind the text.
class Bubble : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ChatStyle::white(0.14));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};
} // namespace

UserMessageRow::UserMessageRow(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // At least leadingSpace wide; it grows to take every pixel the bubble does not use.
    row->addSpacerItem(new QSpacerItem(leadingSpace, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_bubble = new Bubble(this);
    auto* inner = new QHBoxLayout(m_bubble);
    inner->setContentsMargins(12, 8, 12, 8);
    m_text = new ChatTextView(ChatStyle::font(13), ChatStyle::white(), m_bubble);
    inner->addWidget(m_text);
    // Maximum keeps the bubble no wider than its hint; height-for-width makes the layout ask for
    // its height at the width it gets.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_bubble->setSizePolicy(policy);
    row->addWidget(m_bubble);
    setText(text);
}

void UserMessageRow::setText(const QString& text)
{
    m_text->setContent(text);
}
