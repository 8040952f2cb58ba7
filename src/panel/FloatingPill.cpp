#include "panel/FloatingPill.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "panel/FloatingStatus.h"
#include "panel/RecordingTimer.h"
#include "panel/StatusIndicator.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>

using UiStyle::systemFont;
using UiStyle::white;

namespace {
constexpr int kPadding = 16;
constexpr int kIndicatorWidth = 60;
constexpr int kChevronTrailing = 4;
// Room kept clear between the text and the icon or the chevron.
constexpr int kTextGap = 4;
} // namespace

FloatingPill::FloatingPill(const AppState& state, const Settings& settings, const AudioRecorder& recorder,
                           Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings), m_recorder(recorder),
      m_indicator(new StatusIndicator(clock, this)),
      m_chevron(new SymbolView(QStringLiteral("chevron.up"), 10, white(0.7), this)),
      m_chevronAnimation(new QPropertyAnimation(m_chevron, "rotation", this)), m_lines(new QWidget(this)),
      // Error and notice texts come from outside.
      m_title(
          new PlainTextLabel(QString(), systemFont(13, QFont::DemiBold), white(), m_lines, Qt::AlignCenter)),
      m_subtitle(new PlainTextLabel(QString(), systemFont(11), white(0.7), m_lines, Qt::AlignCenter)),
      m_timer(new RecordingTimer(std::nullopt, systemFont(11), white(0.7), clock, m_lines))
{
    // Back layer: the indicator at the left, the chevron at the right.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(0);
    m_indicator->setFixedWidth(kIndicatorWidth);
    row->addWidget(m_indicator);
    row->addStretch(1);
    m_chevron->setObjectName(QStringLiteral("pillChevron"));
    m_chevron->setRotation(90);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    row->addSpacing(kChevronTrailing);

    // Front layer: title and second line, placed by placeLines() between the icon and the chevron.
    m_lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(m_lines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->setAlignment(Qt::AlignVCenter);
    m_title->setObjectName(QStringLiteral("pillTitle"));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setAlignment(Qt::AlignCenter);
    // The lines take the width placeLines() gives them and centre their text in it.
    for (QLabel* label : {m_title, m_subtitle, static_cast<QLabel*>(m_timer)}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lines->addWidget(label);
    }

    m_chevronAnimation->setDuration(200);
    m_chevronAnimation->setEasingCurve(QEasingCurve::InOutQuad);
}

void FloatingPill::refresh()
{
    const FloatingStatus s(m_state, m_settings);
    const bool recording = m_state.isRecording();
    if (m_indicator->kind() != s.indicator())
        m_indicator->setKind(s.indicator(), m_recorder.audioLevel());
    m_fullTitle = s.pillTitle();
    m_title->setToolTip(m_fullTitle);
    m_timer->setStartTime(m_state.recordingStartTime());
    m_timer->setVisible(recording);
    m_fullSubtitle = s.pillSubtitle();
    m_subtitle->setVisible(!recording && !m_fullSubtitle.isEmpty());
    placeLines();
}

void FloatingPill::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLines();
}

void FloatingPill::placeLines()
{
    // The room between the icon as drawn (centred in its frame) and the chevron; the lines are
    // cut at the tail to fit it.
    const int left = kPadding + (kIndicatorWidth + m_indicator->lookWidth() + 1) / 2 + kTextGap;
    const int right = width() - kPadding - kChevronTrailing - m_chevron->sizeHint().width() - kTextGap;
    const int room = std::max(0, right - left);

    const QString title = QFontMetrics(m_title->font()).elidedText(m_fullTitle, Qt::ElideRight, room);
    if (m_title->text() != title)
        m_title->setText(title);
    const QString subtitle =
        QFontMetrics(m_subtitle->font()).elidedText(m_fullSubtitle, Qt::ElideRight, room);
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);

    // In the middle of the whole pill where the text fits there, else moved aside just enough.
    int needed = m_title->sizeHint().width();
    if (!m_subtitle->isHidden())
        needed = std::max(needed, m_subtitle->sizeHint().width());
    if (!m_timer->isHidden()) {
        // The widest time it shows (75:00 at most), so the ticks never outgrow the room given.
        needed =
            std::max(needed, QFontMetrics(m_timer->font()).horizontalAdvance(QStringLiteral("00:00")) + 2);
    }
    const int w = std::min(needed, room);
    const int x = std::clamp(width() / 2 - w / 2, left, right - w);
    m_lines->setGeometry(x, 0, w, height());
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
