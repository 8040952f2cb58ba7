/*
 * Builds the body once: a header row with the dot, "REC", the elapsed time and a collapse chevron,
 * over a text area that takes the rest of the height. After that, refresh pulls the start time and
 * the partial text from AppState on every call.
 */
#include "panel/StreamingCardBody.h"

#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "panel/ChevronButton.h"
#include "panel/PulsingDot.h"
#include "panel/RecordingTimer.h"
#include "panel/TextScrollArea.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::white;

StreamingCardBody::StreamingCardBody(const AppState& state, Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_timer(new RecordingTimer(state.recordingStartTime(), systemFont(12, QFont::Medium, true), white(0.5),
                                 clock, this)),
      m_text(new TextScrollArea(systemFont(13), white(), QMargins(16, 12, 16, 12), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    row->addWidget(new PulsingDot(PulsingDot::panelLook(), this));
    row->addWidget(new PlainTextLabel(loc(QStringLiteral("REC")), systemFont(10, QFont::Bold, true),
                                      white(0.5), this, Qt::AlignCenter));
    row->addWidget(m_timer);
    row->addStretch(1);
    auto* collapse = new ChevronButton(QStringLiteral("chevron.up"), this);
    // The click is only forwarded; what collapsing means is left to the listener.
    connect(collapse, &QAbstractButton::clicked, this, &StreamingCardBody::collapseRequested);
    row->addWidget(collapse);
    column->addLayout(row);
    // Stretch 1 gives the text area all the height the header row does not take.
    column->addWidget(m_text, 1);
}

void StreamingCardBody::refresh()
{
    // Handed over on every refresh so the timer follows a new or cleared start time; setStartTime
    // redraws and re-aims its tick each call.
    m_timer->setStartTime(m_state.recordingStartTime());
    // Keep the newest text in view.
    if (m_text->setText(m_state.partialTranscription()))
        m_text->scrollToEndSoon();
}
