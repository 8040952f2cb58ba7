/*
 * Shows the processing progress, the stage line and the partial text. refresh maps the state's
 * progress onto a bar of 0 to 1000. While visible it eases the bar there over 200 ms; while hidden
 * it sets the value at once. showEvent drops any running ease so the bar appears at the current
 * value.
 */
#include "panel/ProcessingCardBody.h"

#include "foundation/AppState.h"
#include "panel/FloatingProgressStyle.h"
#include "panel/TextScrollArea.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::white;

ProcessingCardBody::ProcessingCardBody(const AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_progress(new QProgressBar(this)),
      m_progressAnimation(new QPropertyAnimation(m_progress, "value", m_progress)),
      // The stage text comes from outside.
      m_stage(new PlainTextLabel(QString(), systemFont(12), white(0.7), this, Qt::AlignCenter)),
      m_text(new TextScrollArea(systemFont(13), white(), QMargins(20, 0, 20, 0), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(20, 20, 20, 0);
    top->setSpacing(8);
    auto* style = new FloatingProgressStyle(white(0.15));
    // QWidget::setStyle does not take ownership, so parenting the style to the bar deletes it with
    // the bar.
    style->setParent(m_progress);
    m_progress->setStyle(style);
    // A range of 1000 steps lets small progress changes move the bar; target() scales to this
    // range.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(FloatingProgressStyle::kBarHeight);
    m_progress->setValue(target());
    m_progressAnimation->setDuration(200);
    m_progressAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    top->addWidget(m_progress);
    top->addWidget(m_stage);
    column->addLayout(top);
    m_text->setMaximumHeight(120);
    column->addWidget(m_text);
    column->addStretch(1);
}

int ProcessingCardBody::target() const
{
    // The progress is clamped first: 0.4567 gives qRound(456.7) = 457, while 1.3 gives 1000 and a
    // negative value gives 0.
    return qRound(qBound(0.0, m_state.processingProgress(), 1.0) * 1000);
}

void ProcessingCardBody::refresh()
{
    const int to = target();
    const bool heading = m_progressAnimation->state() == QAbstractAnimation::Running;
    // The ease restarts only when it is not already heading to this value and the bar is not
    // already there. Repeated refreshes with the same progress therefore do not restart it from
    // its midpoint.
    if ((!heading || m_progressAnimation->endValue().toInt() != to) && m_progress->value() != to) {
        m_progressAnimation->stop();
        if (isVisible()) {
            m_progressAnimation->setStartValue(m_progress->value());
            m_progressAnimation->setEndValue(to);
            m_progressAnimation->start();
        } else {
            m_progress->setValue(to);
        }
    }
    const QString stage = m_state.processingStage();
    if (m_stage->text() != stage)
        m_stage->setText(stage);
    const QString text = m_state.partialTranscription();
    m_text->setText(text);
    // With no text, the text area takes no room in the column.
    m_text->setVisible(!text.isEmpty());
}

void ProcessingCardBody::showEvent(QShowEvent*)
{
    // Coming on screen the bar stands at the progress reached; only changes seen are eased.
    m_progressAnimation->stop();
    m_progress->setValue(target());
}
