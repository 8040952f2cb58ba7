#include "panel/FloatingPill.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "panel/FloatingStatus.h"
#include "panel/RecordingTimer.h"
#include "panel/StatusIndicator.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/TextLines.h"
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
// Above and below the lines, once they are taller than the smallest pill has room for.
constexpr int kVerticalPadding = 12;
constexpr int kLineSpacing = 2;

int widestLine(const QStringList& lines, const QFontMetrics& metrics)
{
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}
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
    lines->setSpacing(kLineSpacing);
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
    const QString title = s.pillTitle();
    if (title != m_fullTitle) {
        m_fullTitle = title;
        m_title->setToolTip(title);
        // What a screen reader says: the whole message, and what kind of message it is.
        m_title->setAccessibleName(title);
    }
    const QString kind = s.statusTitle() == title ? QString() : s.statusTitle();
    if (m_title->accessibleDescription() != kind)
        m_title->setAccessibleDescription(kind);
    m_timer->setStartTime(m_state.recordingStartTime());
    m_timer->setVisible(recording);
    const QString subtitle = s.pillSubtitle();
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!recording && !subtitle.isEmpty());

    int secondLine = 0;
    if (!m_timer->isHidden()) {
        // The widest time it shows (75:00 at most), so the ticks never outgrow the room given.
        secondLine = QFontMetrics(m_timer->font()).horizontalAdvance(QStringLiteral("00:00")) + 2;
    } else if (!m_subtitle->isHidden()) {
        secondLine = std::max(QFontMetrics(m_subtitle->font()).horizontalAdvance(subtitle),
                              m_subtitle->sizeHint().width());
    }
    layOutTitle(secondLine);
    placeLines();
}

int FloatingPill::leftReserve() const
{
    // Up to the right edge of the icon as drawn (centred in its frame), and a gap.
    return kPadding + (kIndicatorWidth + m_indicator->lookWidth() + 1) / 2 + kTextGap;
}

int FloatingPill::rightReserve() const
{
    return kPadding + kChevronTrailing + m_chevron->sizeHint().width() + kTextGap;
}

void FloatingPill::layOutTitle(int secondLineWidth)
{
    const QFont font = m_title->font();
    const QFontMetrics metrics(font);
    const int widestRoom = widestWidth - leftReserve() - rightReserve();
    QStringList lines = TextLines::wrapped(m_fullTitle, font, widestRoom, maxTitleLines);
    const int ownLines = int(m_fullTitle.count(QLatin1Char('\n'))) + 1;
    const int count = TextLines::count(m_fullTitle, font, widestRoom);
    if (count > ownLines && count <= maxTitleLines) {
        // Wrapped: at the narrowest room that takes no more lines, so that they come out of even
        // length rather than a full line over a short rest.
        int narrow = std::max(secondLineWidth, widestRoom / 2);
        int wide = widestRoom;
        while (narrow < wide) {
            const int middle = (narrow + wide) / 2;
            if (TextLines::count(m_fullTitle, font, middle) <= count)
                wide = middle;
            else
                narrow = middle + 1;
        }
        lines = TextLines::wrapped(m_fullTitle, font, wide, maxTitleLines);
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    if (m_title->text() != shown)
        m_title->setText(shown);

    const QSize title = m_title->sizeHint();
    int width = std::max({widestLine(lines, metrics), title.width(), secondLineWidth});
    int height = title.height();
    if (!m_timer->isHidden())
        height += kLineSpacing + m_timer->sizeHint().height();
    else if (!m_subtitle->isHidden())
        height += kLineSpacing + m_subtitle->sizeHint().height();
    m_linesSize = QSize(width, height);
    m_wantedSize = QSize(std::max(smallestSize.width(), leftReserve() + width + rightReserve()),
                         std::max(smallestSize.height(), height + 2 * kVerticalPadding));
}

void FloatingPill::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLines();
}

void FloatingPill::placeLines()
{
    // In the middle of the whole pill where the lines fit there, else moved aside just enough;
    // while the panel is still growing to the wanted size they may run past its edge for a moment.
    const int left = leftReserve();
    const int right = width() - rightReserve();
    const int w = m_linesSize.width();
    const int x = std::clamp(width() / 2 - w / 2, left, std::max(left, right - w));
    m_lines->setGeometry(x, (height() - m_linesSize.height()) / 2, w, m_linesSize.height());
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
