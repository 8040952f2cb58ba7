/*
 * Builds a banner saying that accessibility permission is needed for text insertion, with a Grant
 * Access button that emits grantAccessRequested. When `instead` holds a text, the button is hidden
 * and that text shows under the message. insteadText reports that text only while it is visible.
 * paintEvent draws the orange-tinted rounded background behind the layout.
 */
#include "dashboard/AccessibilityBanner.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

AccessibilityBanner::AccessibilityBanner(const std::optional<QString>& instead, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accessibilityBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(new SymbolView(QStringLiteral("lock.shield.fill"), 12, Theme::statusOrange(), this));
    auto* text =
        new PlainTextLabel(loc(QStringLiteral("Accessibility permission required for text insertion")),
                           UiStyle::systemFont(12), Theme::textPrimary(), this);
    // Wraps so a long translation grows the banner's height rather than its width.
    text->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(text);
    // Stretch 1 gives the texts all the width the icon and the button leave.
    layout->addLayout(texts, 1);

    // A small prominent button, filled with the window's tint.
    m_button = new QPushButton(loc(QStringLiteral("Grant Access")), this);
    m_button->setObjectName(QStringLiteral("grantAccessButton"));
    m_button->setFont(UiStyle::systemFont(11, QFont::Medium));
    m_button->setCursor(Qt::PointingHandCursor);
    // White text on the brand colour, switching to the darker brand colour while pressed.
    m_button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                           " border-radius: 5px; padding: 3px 9px; }"
                                           "QPushButton:pressed { background: %2; }")
                                .arg(Theme::brand().name(), Theme::brandDark().name()));
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &AccessibilityBanner::grantAccessRequested);

    // A button that would open nothing is not offered: the words take its place.
    if (instead) {
        m_button->hide();
        // Added under the message in the text column, where it wraps as the message does.
        m_instead = new PlainTextLabel(*instead, UiStyle::systemFont(11), Theme::textSecondary(), this);
        m_instead->setObjectName(QStringLiteral("accessibilityInstead"));
        m_instead->setWordWrap(true);
        texts->addWidget(m_instead);
    }
}

QString AccessibilityBanner::insteadText() const
{
    // isVisibleTo measures against the banner, so the text counts before the banner itself is
    // shown.
    return m_instead && m_instead->isVisibleTo(this) ? m_instead->text() : QString();
}

void AccessibilityBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Status orange at 10% alpha, with a corner radius of 8.
    p.setBrush(UiStyle::withAlpha(Theme::statusOrange(), 0.1));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}
