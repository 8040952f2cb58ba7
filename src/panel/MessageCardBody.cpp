#include "panel/MessageCardBody.h"

#include "foundation/AppState.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

using UiStyle::white;

MessageCardBody::MessageCardBody(Kind kind, const AppState& state, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_state(state),
      // Error and notice texts come from outside.
      m_text(new PlainTextLabel(QString(), UiStyle::systemFont(12), white(kind == Kind::error ? 0.7 : 0.5),
                                this, Qt::AlignCenter)),
      m_symbol(kind == Kind::error ? new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 24,
                                                    UiStyle::orange(), this)
                                   : new SymbolView(QStringLiteral("info.circle"), 24, white(0.7), this))
{
    m_text->setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MessageCardBody::refresh()
{
    const auto text = m_kind == Kind::error ? m_state.lastError() : m_state.lastNotice();
    if (m_text->text() == text.value_or(QString()))
        return;
    m_text->setText(text.value_or(QString()));
    relayout();
}

void MessageCardBody::resizeEvent(QResizeEvent*)
{
    relayout();
}

void MessageCardBody::relayout()
{
    const int w = qMax(0, width() - 40);
    const int h = m_text->heightForWidth(w);
    m_text->setGeometry(20, (height() - h) / 2, w, h);
    const QSize s = m_symbol->sizeHint();
    m_symbol->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2 - 32, s.width(), s.height());
}
