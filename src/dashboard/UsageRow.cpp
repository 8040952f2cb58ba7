#include "dashboard/UsageRow.h"

#include "dashboard/UsagePage.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QTextLayout>
#include <QtMath>

using UiStyle::systemFont;

namespace {
// The height of a line of text in a font, Chinese included: the kind names fall back to a CJK font
// whose lines are taller, and every row should be as tall as the others.
int lineHeight(const QFont& font)
{
    QTextLayout layout(QStringLiteral("转写 AI Ag"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    const qreal height = line.height();
    layout.endLayout();
    return qCeil(height);
}

// One of the three equal columns.
QWidget* cell(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}
} // namespace

UsageRow::UsageRow(const KovaAPI::UsageEntry& entry, QWidget* parent)
    : QWidget(parent), m_id(entry.id), m_symbol(UsagePage::kindIcon(entry.kind))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);

    auto* timeCell = cell(this);
    auto* timeLayout = new QHBoxLayout(timeCell);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    m_time = new PlainTextLabel(UsagePage::formatTimestamp(UsagePage::parseCreatedAt(entry.createdAt)),
                                systemFont(11, QFont::Normal, /*monospaced=*/true), Theme::textPrimary(),
                                timeCell);
    timeLayout->addWidget(m_time);
    timeLayout->addStretch();

    auto* kindCell = cell(this);
    auto* kindLayout = new QHBoxLayout(kindCell);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    kindLayout->setSpacing(4);
    kindLayout->addStretch();
    kindLayout->addWidget(new SymbolView(m_symbol, 10, UsagePage::kindColor(entry.kind), kindCell));
    // An unknown kind shows its code as it came from the service.
    m_kind = new PlainTextLabel(UsagePage::kindLabel(entry.kind), systemFont(11), Theme::textSecondary(),
                                kindCell);
    kindLayout->addWidget(m_kind);
    kindLayout->addStretch();

    auto* charsCell = cell(this);
    auto* charsLayout = new QHBoxLayout(charsCell);
    charsLayout->setContentsMargins(0, 0, 0, 0);
    m_chars = new PlainTextLabel(QString::number(entry.charsOut), systemFont(11, QFont::DemiBold, true),
                                 Theme::textPrimary(), charsCell, Qt::AlignCenter);
    charsLayout->addWidget(m_chars);

    const int textHeight = lineHeight(m_kind->font());
    for (QWidget* cellWidget : {timeCell, kindCell, charsCell})
        cellWidget->setFixedHeight(textHeight);

    row->addWidget(timeCell, 1);
    row->addWidget(kindCell, 1);
    row->addWidget(charsCell, 1);
}

QString UsageRow::timeText() const
{
    return m_time->text();
}

QString UsageRow::kindText() const
{
    return m_kind->text();
}

QString UsageRow::kindSymbol() const
{
    return m_symbol;
}

QString UsageRow::charsText() const
{
    return m_chars->text();
}
