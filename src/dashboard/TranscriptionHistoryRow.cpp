/*
 * Builds one history row from its own copy of the entry: a header with the age label, an optional
 * not-inserted badge and a symbol-only copy button, then the text limited to four lines. The row
 * never works out its age or copied state itself; its owner pushes them in through setAgeText and
 * setCopied, and a click on the copy button is only passed on as copyRequested.
 */
#include "dashboard/TranscriptionHistoryRow.h"

#include "dashboard/LineLimitedLabel.h"
#include "foundation/L10n.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using UiStyle::systemFont;

namespace {

// The system green of a done mark.
const QColor kGreen(52, 199, 89);

// "Not inserted" in orange on a faint orange capsule.
class NotInsertedBadge : public QWidget {
public:
    explicit NotInsertedBadge(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->addWidget(new PlainTextLabel(loc(QStringLiteral("Not inserted")),
                                             systemFont(9, QFont::Medium), UiStyle::orange(), this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = UiStyle::withAlpha(UiStyle::orange(), 0.1);
        QPainterPath capsule;
        // A radius of half the height turns both ends into full semicircles, e.g. a badge 20 px
        // tall gets 10 px radii.
        capsule.addRoundedRect(rect(), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, fill);
    }
};

} // namespace

TranscriptionHistoryRow::TranscriptionHistoryRow(const TranscriptionHistory::Entry& entry, QWidget* parent)
    : QWidget(parent), m_entry(entry)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    m_age = new PlainTextLabel(QString(), systemFont(10), UiStyle::secondaryText(), this);
    header->addWidget(m_age);
    header->addStretch();
    // The badge is created only for entries that were not inserted, and never later;
    // showsNotInsertedBadge just tests this pointer.
    if (!entry.inserted) {
        m_badge = new NotInsertedBadge(this);
        header->addWidget(m_badge);
    }
    auto* copy = new QToolButton(this);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setToolTip(loc(QStringLiteral("Copy to clipboard")));
    // The button shows only a symbol: a screen reader says this instead.
    copy->setAccessibleName(loc(QStringLiteral("Copy to clipboard")));
    copy->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    // The symbol is a child widget laid out inside the button rather than an icon, so setCopied
    // can swap its symbol and colour in place.
    auto* copyLayout = new QHBoxLayout(copy);
    copyLayout->setContentsMargins(2, 2, 2, 2);
    m_copySymbol = new SymbolView(QStringLiteral("doc.on.doc"), 11, UiStyle::secondaryText(), copy);
    copyLayout->addWidget(m_copySymbol);
    // Fixing the size to the layout's hint keeps the button tight around the 11 px symbol plus its
    // 2 px margins.
    copy->setFixedSize(copyLayout->sizeHint());
    m_copy = copy;
    header->addWidget(copy);
    connect(copy, &QToolButton::clicked, this, &TranscriptionHistoryRow::copyRequested);
    column->addLayout(header);

    m_text = new LineLimitedLabel(entry.text, 4, this);
    m_text->setFont(systemFont(12));
    column->addWidget(m_text);
}

void TranscriptionHistoryRow::setAgeText(const QString& text)
{
    // The owner calls this every second; skipping equal text avoids relabelling when the shown age
    // has not changed.
    if (m_age->text() != text)
        m_age->setText(text);
}

QString TranscriptionHistoryRow::ageText() const
{
    return m_age->text();
}

void TranscriptionHistoryRow::setCopied(bool copied)
{
    m_copied = copied;
    m_copySymbol->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copySymbol->setColor(copied ? kGreen : UiStyle::secondaryText());
}

bool TranscriptionHistoryRow::showsNotInsertedBadge() const
{
    return m_badge != nullptr;
}
