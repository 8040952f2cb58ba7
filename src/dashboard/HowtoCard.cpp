/*
 * Lays out a card as a row: an icon tile at the top left, then a column holding a heading (title,
 * shortcut chip, stretch) and a description of up to three lines. Only the chip and the
 * description are kept as members, so they are the only parts that can change after construction;
 * the four accessors forward straight to them. paintEvent draws the card's rounded background
 * behind the child widgets.
 */
#include "dashboard/HowtoCard.h"

#include "dashboard/ParagraphLabel.h"
#include "dashboard/ShortcutChip.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/RoundedBox.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using UiStyle::systemFont;

namespace {
// The symbol on a faint brand tile.
class IconTile : public QWidget {
public:
    IconTile(const QString& icon, QWidget* parent) : QWidget(parent)
    {
        // A 32 × 32 tile around an 18 px symbol leaves 7 px of brand fill on each side.
        setFixedSize(32, 32);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SymbolView(icon, 18, Theme::brand(), this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fill is the brand colour at 10 % alpha.
        const QColor fill = UiStyle::withAlpha(Theme::brand(), 0.1);
        QPainterPath shape;
        shape.addRoundedRect(rect(), 8, 8);
        p.fillPath(shape, fill);
    }
};
} // namespace

HowtoCard::HowtoCard(const QString& icon, const QString& title, const QString& shortcut,
                     const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    // AlignTop keeps the icon level with the title when the description wraps to more lines.
    row->addWidget(new IconTile(icon, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(
        new PlainTextLabel(title, systemFont(14, QFont::DemiBold), Theme::textPrimary(), this));
    m_chip = new ShortcutChip(shortcut, this);
    heading->addWidget(m_chip);
    // The stretch keeps the chip right next to the title instead of pushed to the far edge.
    heading->addStretch();
    column->addLayout(heading);
    m_description = new ParagraphLabel(description, systemFont(12), Theme::textSecondary(), 3, this);
    column->addWidget(m_description);
    // Stretch 1 gives the text column all the width left over after the icon.
    row->addLayout(column, 1);
}

QString HowtoCard::shortcutText() const
{
    return m_chip->text();
}

void HowtoCard::setShortcutText(const QString& text)
{
    m_chip->setText(text);
}

QString HowtoCard::descriptionText() const
{
    return m_description->text();
}

void HowtoCard::setDescriptionText(const QString& text)
{
    m_description->setText(text);
}

void HowtoCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // paintRoundedBox is given the whole rect, radius 12, and the card background and border
    // colours.
    paintRoundedBox(p, rect(), 12, Theme::cardBg(), Theme::border());
}
