#include "panel/FloatingPill.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "panel/FloatingStatus.h"
#include "panel/RecordingTimer.h"
#include "panel/StatusIndicator.h"
#include "ui/PanelStyle.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>

using PanelStyle::systemFont;
using PanelStyle::white;

namespace {
constexpr int kWidth = 240;
constexpr int kPadding = 16;
} // namespace

FloatingPill::FloatingPill(const AppState& state, const Settings& settings, const AudioRecorder& recorder,
                           Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings), m_recorder(recorder),
      m_indicator(new StatusIndicator(clock, this)),
      m_chevron(new SymbolView(QStringLiteral("chevron.up"), 10, white(0.7), this)),
      m_chevronAnimation(new QPropertyAnimation(m_chevron, "rotation", this)),
      // Error and notice texts come from outside.
      m_title(new PlainTextLabel(QString(), systemFont(13, QFont::DemiBold), white(), this, Qt::AlignCenter)),
      m_subtitle(new PlainTextLabel(QString(), systemFont(11), white(0.7), this, Qt::AlignCenter)),
      m_timer(new RecordingTimer(std::nullopt, systemFont(11), white(0.7), clock, this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    // Back layer: the indicator at the left, the chevron at the right.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(0);
    m_indicator->setFixedWidth(60);
    row->addWidget(m_indicator);
    row->addStretch(1);
    m_chevron->setRotation(90);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    grid->addLayout(row, 0, 0);

    // Front layer: title and second line in the middle of the whole pill.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->setAlignment(Qt::AlignCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setAlignment(Qt::AlignCenter);
    lines->addWidget(m_title, 0, Qt::AlignHCenter);
    lines->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    lines->addWidget(m_timer, 0, Qt::AlignHCenter);
    grid->addLayout(lines, 0, 0, Qt::AlignCenter);

    m_chevronAnimation->setDuration(200);
    m_chevronAnimation->setEasingCurve(QEasingCurve::InOutQuad);
}

void FloatingPill::refresh()
{
    const FloatingStatus s(m_state, m_settings);
    const bool recording = m_state.isRecording();
    if (m_indicator->kind() != s.indicator())
        m_indicator->setKind(s.indicator(), m_recorder.audioLevel());
    // The title is centred over the whole pill, one line, cut at the tail within the padding.
    const QString title = s.pillTitle();
    const QString shown =
        QFontMetrics(m_title->font()).elidedText(title, Qt::ElideRight, kWidth - 2 * kPadding);
    if (m_title->text() != shown)
        m_title->setText(shown);
    m_title->setToolTip(title);
    m_timer->setStartTime(m_state.recordingStartTime());
    m_timer->setVisible(recording);
    const QString subtitle = s.pillSubtitle();
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!recording && !subtitle.isEmpty());
}

void FloatingPill::refreshLevels()
{
    m_indicator->setAudioLevel(m_recorder.audioLevel());
}

void FloatingPill::setHovering(bool hovering)
{
    m_chevronAnimation->stop();
    m_chevronAnimation->setStartValue(m_chevron->rotation());
    m_chevronAnimation->setEndValue(hovering ? 0.0 : 90.0);
    m_chevronAnimation->start();
}

QString FloatingPill::titleText() const
{
    return m_title->text();
}

QString FloatingPill::secondLineText() const
{
    if (!m_timer->isHidden())
        return m_timer->text();
    return m_subtitle->isHidden() ? QString() : m_subtitle->text();
}

qreal FloatingPill::chevronRotation() const
{
    return m_chevronAnimation->state() == QAbstractAnimation::Running
               ? m_chevronAnimation->endValue().toReal()
               : m_chevron->rotation();
}
