/*
 * Draws a rounded, outlined box holding a column header, the usage rows each followed by a
 * hairline divider, and a footer. setState is the only way in: it keeps the rows whose ids match
 * the leading entries, deletes the rest from the end, appends new rows with an entrance animation,
 * then sets the footer and passes the loading flag and error on to the load-more strip. m_rows and
 * m_dividers grow and shrink together, one divider per row.
 */
#include "dashboard/UsageList.h"

#include "dashboard/RowInsertAnimation.h"
#include "dashboard/UsageLoadMoreStrip.h"
#include "dashboard/UsageRow.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/RoundedBox.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::withAlpha;

namespace {

// The column titles over the rows, on the page's background. Its top corners follow the box's
// rounded outline, which a square fill would cover.
class ColumnHeader : public QWidget {
public:
    explicit ColumnHeader(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        const QFont font = systemFont(10, QFont::DemiBold);
        const std::pair<const char*, Qt::Alignment> titles[] = {
            {"时间", Qt::AlignLeft | Qt::AlignVCenter}, {"类型", Qt::AlignCenter}, {"字数", Qt::AlignCenter}};
        for (const auto& [title, alignment] : titles) {
            auto* label = new PlainTextLabel(loc(QString::fromUtf8(title)).toUpper(), font,
                                             Theme::textTertiary(), this, alignment);
            // An ignored width with an equal stretch of 1 gives the three titles equal thirds,
            // whatever the length of their text.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(label, 1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = 9; // inside the box's 10 px corners
        const QRectF area = rect();
        QPainterPath shape;
        // The path is square along the bottom and rounded only at the top corners, so the header's
        // fill meets the rows below without a gap.
        shape.moveTo(area.left(), area.bottom() + 1);
        shape.lineTo(area.left(), area.top() + r);
        shape.arcTo(QRectF(area.left(), area.top(), 2 * r, 2 * r), 180, -90);
        shape.lineTo(area.right() + 1 - r, area.top());
        shape.arcTo(QRectF(area.right() + 1 - 2 * r, area.top(), 2 * r, 2 * r), 90, -90);
        shape.lineTo(area.right() + 1, area.bottom() + 1);
        shape.closeSubpath();
        p.fillPath(shape, Theme::bg());
    }
};

} // namespace

UsageList::UsageList(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // Inside the 1 px outline.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(new ColumnHeader(this));
    column->addWidget(new Hairline(Qt::Horizontal, Theme::border(), this));
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    column->addLayout(m_rowsLayout);
    m_footerLayout = new QVBoxLayout;
    m_footerLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_footerLayout);
}

void UsageList::setState(const QList<KovaAPI::UsageEntry>& entries, Footer footer, bool loadingMore,
                         const std::optional<QString>& loadMoreError)
{
    // Rows already shown for the same leading entries stay (appending a page only adds rows).
    int keep = 0;
    // E.g. shown ids [a,b,c] and entries [a,b,c,d,e] give keep 3: nothing is deleted and d and e
    // are added. Entries [x,b] give keep 0, so all three rows go and two new ones are built.
    while (keep < m_rows.size() && keep < entries.size() && m_rows[keep]->id() == entries[keep].id)
        ++keep;
    while (m_rows.size() > keep) {
        // Rows and dividers are removed in pairs from the end, which holds because each row was
        // appended together with its divider.
        delete m_rows.takeLast();
        delete m_dividers.takeLast();
    }
    for (qsizetype i = keep; i < entries.size(); ++i) {
        auto* row = new UsageRow(entries[i], this);
        auto* line = new Hairline(Qt::Horizontal, withAlpha(Theme::border(), 0.5), this);
        m_rowsLayout->addWidget(row);
        m_rowsLayout->addWidget(line);
        m_rows.append(row);
        m_dividers.append(line);
        // New rows come in, each a little after the one above (rows of a further page all start
        // at the cap).
        RowInsertAnimation::start(row, int(i));
    }
    // The footer is set before the strip state, so a strip created just now also receives the
    // current loading flag and error.
    setFooter(footer);
    if (m_strip)
        m_strip->setState(loadingMore, loadMoreError);
}

void UsageList::setFooter(Footer footer)
{
    // Each branch runs only when the wanted footer is not already there, so repeated calls keep
    // the existing widget and the strip's connection.
    if (footer == Footer::loadMore && !m_strip) {
        delete m_endText;
        m_endText = nullptr;
        m_strip = new UsageLoadMoreStrip(this);
        connect(m_strip, &UsageLoadMoreStrip::loadMoreRequested, this, &UsageList::loadMoreRequested);
        m_footerLayout->addWidget(m_strip);
    } else if (footer == Footer::end && !m_endText) {
        delete m_strip;
        m_strip = nullptr;
        m_endText = new PlainTextLabel(loc(QStringLiteral("没有更多记录了")), systemFont(11),
                                       Theme::textTertiary(), this, Qt::AlignCenter);
        m_endText->setObjectName(QStringLiteral("endOfList"));
        m_endText->setContentsMargins(0, 12, 0, 12);
        m_footerLayout->addWidget(m_endText);
    }
}

bool UsageList::showsEndOfList() const
{
    return m_endText != nullptr;
}

void UsageList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintRoundedBox(p, rect(), 10, withAlpha(Theme::bg(), 0.4), Theme::border());
}
