/*
 * Puts one word-wrapped, mouse-selectable label in a scroll area whose content follows the
 * viewport's width. The text therefore grows only downward, and the vertical bar appears as
 * needed. setText reports whether anything changed, so callers scroll only when it did.
 */
#include "panel/TextScrollArea.h"

#include "ui/PlainTextLabel.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

TextScrollArea::TextScrollArea(const QFont& font, const QColor& color, const QMargins& margins,
                               QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(margins);
    m_text = new PlainTextLabel(QString(), font, color, inner, Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);
    // The stretch keeps the label at the top while the text is shorter than the viewport.
    column->addStretch(1);
    setWidget(inner);
}

QString TextScrollArea::text() const
{
    return m_text->text();
}

bool TextScrollArea::setText(const QString& text)
{
    if (m_text->text() == text)
        return false;
    m_text->setText(text);
    return true;
}

void TextScrollArea::scrollToEndSoon()
{
    // After the layout has taken the new text's height.
    QPointer<QScrollBar> bar = verticalScrollBar();
    // A zero delay runs after the pending layout work, and the QPointer skips the call if the bar
    // is gone by then.
    QTimer::singleShot(0, this, [bar] {
        if (bar)
            bar->setValue(bar->maximum());
    });
}
