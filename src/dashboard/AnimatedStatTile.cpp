/*
 * Builds the tile's caption row and number label, then drives the count. setValue records the
 * value; once the tile has appeared, animateTo schedules its steps on the injected clock, and each
 * step writes through the display function. The first showEvent counts from 0 to whatever value
 * was set before it, so the count is seen on screen.
 */
#include "dashboard/AnimatedStatTile.h"

#include "dashboard/DelayedCall.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

using UiStyle::systemFont;

AnimatedStatTile::AnimatedStatTile(Clock& clock, Display display, const QString& label, const QString& icon,
                                   QWidget* parent)
    : SettingsCard(parent), m_clock(clock), m_display(std::move(display))
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(new SymbolView(icon, 11, Theme::brandDark(), content));
    caption->addWidget(new PlainTextLabel(label, systemFont(11), Theme::textSecondary(), content));
    caption->addStretch();
    column->addLayout(caption);
    m_number = new PlainTextLabel(m_display(0), systemFont(24, QFont::Bold), Theme::textPrimary(), content);
    m_number->setObjectName(QStringLiteral("number"));
    column->addWidget(m_number);
    addWidget(content);
}

QString AnimatedStatTile::shownText() const
{
    return m_number->text();
}

void AnimatedStatTile::setValue(qint64 value)
{
    // Setting the same value again starts no new count.
    if (value == m_value)
        return;
    m_value = value;
    if (m_appeared)
        animateTo(value);
}

void AnimatedStatTile::showEvent(QShowEvent* event)
{
    SettingsCard::showEvent(event);
    // Only the first show starts a count; later shows keep the number already drawn.
    if (m_appeared)
        return;
    m_appeared = true;
    animateTo(m_value);
}

qint64 AnimatedStatTile::stepValue(qint64 start, qint64 target, int i)
{
    // The final step returns the target exactly, so eased rounding can never leave the count
    // short.
    if (i >= steps)
        return target;
    const double t = double(i) / steps;
    // Cubic ease-out. For 0 to 100: step 1 has t≈0.056 and eased≈0.158, so it shows 15; step 9 has
    // t=0.5 and eased 0.875, so it shows 87; step 18 shows 100.
    const double eased = 1.0 - std::pow(1.0 - t, 3);
    // The change is cut toward zero before it is added, so a downward count lands on the same
    // numbers an upward one does in mirror.
    return start + qint64(std::trunc(double(target - start) * eased));
}

void AnimatedStatTile::animateTo(qint64 target)
{
    // The count starts from the number drawn now, not from m_value, so a change mid-count goes on
    // from the number drawn at that moment.
    const qint64 start = m_shown;
    // Nothing is cancelled: a later count's steps interleave with these and its last step, which
    // comes last, leaves its target.
    for (int i = 1; i <= steps; ++i)
        runAfter(m_clock, stepInterval * i, this,
                 [this, start, target, i] { setShown(stepValue(start, target, i)); });
}

void AnimatedStatTile::setShown(qint64 value)
{
    m_shown = value;
    m_number->setText(m_display(value));
}
