/*
 * Stacks the symbol, the prompt and the wrapped examples in a column between two equal stretches.
 * The group thus sits in the middle of the height, with the spare space split evenly above and
 * below it.
 */
#include "chat/ChatEmptyState.h"

#include "chat/ChatStyle.h"
#include "chat/ChatSymbolView.h"
#include "chat/ElidedTextView.h"
#include "foundation/L10n.h"
#include "ui/PlainTextLabel.h"

#include <QVBoxLayout>

ChatEmptyState::ChatEmptyState(QWidget* parent) : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    // The 40 px side margins narrow the width the prompt and examples are laid out in.
    stack->setContentsMargins(40, 0, 40, 0);
    stack->setSpacing(10);
    stack->addStretch(1);
    stack->addWidget(
        new ChatSymbolView(QStringLiteral("bubble.left.and.bubble.right"), 30, ChatStyle::white(0.28)), 0,
        Qt::AlignHCenter);
    stack->addWidget(new PlainTextLabel(loc(prompt), ChatStyle::font(16, QFont::Medium),
                                        ChatStyle::white(0.75), nullptr, Qt::AlignCenter));
    // Wraps onto as many lines as it needs; never cut.
    auto* hint = new ElidedTextView(ChatStyle::font(12), ChatStyle::white(0.38), 0);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setText(loc(examples));
    stack->addWidget(hint);
    stack->addStretch(1);
}
