#include "dashboard/DictionaryRow.h"

#include "foundation/PlainTextLabel.h"
#include "foundation/Theme.h"
#include "panel/PanelStyle.h"
#include "panel/SymbolImage.h"
#include "panel/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}
} // namespace

DictionaryRow::DeleteButton::DeleteButton(DictionaryRow* row) : QAbstractButton(row), m_row(row)
{
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void DictionaryRow::DeleteButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = m_row->isHovered();
    p.setOpacity(hover ? 1.0 : 0.5);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Theme::border(), 0.8));
        p.drawEllipse(QRectF(rect()));
    }
    // A 10 px bold symbol in the middle.
    SymbolImage::paint(p, QRectF(6, 6, 10, 10), QStringLiteral("xmark"), Theme::textTertiary());
}

DictionaryRow::DictionaryRow(const QString& word, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_word(word), m_delete(new DeleteButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(
        new SymbolView(QStringLiteral("quote.opening"), 10, withOpacity(Theme::brandDark(), 0.6), this));
    auto* label =
        new PlainTextLabel(word, PanelStyle::systemFont(13, QFont::Medium), Theme::textPrimary(), this);
    label->setObjectName(QStringLiteral("word"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(label, 1);
    row->addWidget(m_delete);
    m_delete->setAccessibleName(QStringLiteral("delete"));
    connect(m_delete, &QAbstractButton::clicked, this, [onDelete] {
        if (onDelete)
            onDelete();
    });
}

void DictionaryRow::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    update();
    m_delete->update();
}

void DictionaryRow::enterEvent(QEnterEvent* event)
{
    setHover(true);
    QWidget::enterEvent(event);
}

void DictionaryRow::leaveEvent(QEvent* event)
{
    setHover(false);
    QWidget::leaveEvent(event);
}

void DictionaryRow::paintEvent(QPaintEvent*)
{
    if (!m_hover)
        return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(Theme::brand(), 0.04));
}
