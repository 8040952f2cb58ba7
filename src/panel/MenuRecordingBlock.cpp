/*
 * Builds the red recording block and keeps it in step with the recorder and the settings. The
 * constructor lays out a header row, the level meter, the stop hint and a centred long-recording
 * note. Each refresh copies in the elapsed time, the levels and the shortcut hint. refresh reports
 * only a change in the note's visibility, which is the block's one change of height, so the caller
 * knows when to resize.
 */
#include "panel/MenuRecordingBlock.h"

#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "panel/AudioLevelMeter.h"
#include "panel/FloatingStatus.h"
#include "panel/PulsingDot.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;

MenuRecordingBlock::MenuRecordingBlock(const AudioRecorder& recorder, const Settings& settings,
                                       QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_settings(settings),
      m_duration(new PlainTextLabel(QString(), systemFont(13, QFont::Medium, true), Qt::white, this)),
      m_stopHint(new PlainTextLabel(QString(), systemFont(11), UiStyle::white(0.8), this, Qt::AlignHCenter)),
      m_meter(new AudioLevelMeter(0, 0, 20, Qt::white, UiStyle::white(0.2), UiStyle::yellow(), this)),
      m_longNote(new QWidget(this))
{
    // Without auto-fill the red window colour set in the palette would not be painted behind the
    // children.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, UiStyle::red());
    setPalette(pal);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 10, 12, 10);
    l->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The dot fades between 0.6 and 1.0 opacity and swells from 0.8 to 1.2 of 10 px every 500 ms
    // half period, so its size hint is 12 px.
    PulsingDot::Look look;
    look.color = Qt::white;
    look.diameter = 10;
    look.restingOpacity = 0.6;
    look.pulsingOpacity = 1.0;
    look.restingScale = 0.8;
    look.pulsingScale = 1.2;
    look.halfPeriodMs = 500;
    row->addWidget(new PulsingDot(look, this));
    row->addWidget(new PlainTextLabel(loc(QStringLiteral("Recording")), systemFont(13, QFont::DemiBold),
                                      Qt::white, this));
    row->addStretch(1);
    row->addWidget(m_duration);
    l->addLayout(row);
    l->addWidget(m_meter);
    m_stopHint->setObjectName(QStringLiteral("stopHint"));
    l->addWidget(m_stopHint);
    // The stretches on both sides centre the icon and text. Nothing hides the note here, so the
    // first refresh of a recording under 300 s hides it and returns true.
    auto* note = new QHBoxLayout(m_longNote);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(4);
    note->addStretch(1);
    note->addWidget(new SymbolView(QStringLiteral("info.circle.fill"), 10, UiStyle::white(0.7), m_longNote));
    note->addWidget(new PlainTextLabel(loc(QStringLiteral("Long recording - may take longer to process")),
                                       systemFont(10), UiStyle::white(0.7), m_longNote));
    note->addStretch(1);
    l->addWidget(m_longNote);
}

bool MenuRecordingBlock::refresh()
{
    const QString duration = m_recorder.formattedDuration();
    if (m_duration->text() != duration)
        m_duration->setText(duration);
    m_meter->setLevels(m_recorder.audioLevel(), m_recorder.peakLevel());
    const QString hint = FloatingStatus::stopHint(m_settings.transcribeShortcut());
    if (m_stopHint->text() != hint)
        m_stopHint->setText(hint);
    const bool note = showsLongRecordingNote(m_recorder.recordingDuration());
    // isVisibleTo(this) reads the note's own shown flag relative to the block, so this works even
    // while the block itself is off screen. An unchanged flag means the height is unchanged.
    if (note == m_longNote->isVisibleTo(this))
        return false;
    m_longNote->setVisible(note);
    return true;
}

bool MenuRecordingBlock::showsLongRecordingNote(double recordingDuration)
{
    // The test is strictly greater: 300.0 s keeps the note hidden and 300.1 s shows it.
    return recordingDuration > 300.0;
}

QString MenuRecordingBlock::durationText() const
{
    return m_duration->text();
}

bool MenuRecordingBlock::showsLongRecording() const
{
    return m_longNote->isVisibleTo(this);
}
