/*
 * Shows processing progress: a spinner, the stage name and a percentage above a progress track,
 * then a rounded preview box with the partial transcription. It keeps a reference to the state
 * object and reads it only in refresh(), which the owner calls when the state changes. Until the
 * first call the labels are empty.
 */
#include "panel/MenuProcessingBlock.h"

#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "panel/FloatingStatus.h"
#include "panel/ProgressSpinner.h"
#include "panel/ProgressTrack.h"
#include "ui/PlainTextLabel.h"
#include "ui/TextLines.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::secondaryText;
using UiStyle::systemFont;

MenuProcessingBlock::MenuProcessingBlock(const AppState& state, int previewWidth, QWidget* parent)
    : QWidget(parent), m_state(state), m_previewWidth(previewWidth),
      // The stage and the preview come from outside.
      m_stage(new PlainTextLabel(QString(), systemFont(11, QFont::Medium), UiStyle::primaryText(), this)),
      m_percent(new PlainTextLabel(QString(), systemFont(10, QFont::Normal, true), secondaryText(), this)),
      m_progress(new ProgressTrack(this)), m_previewBox(new QWidget(this)),
      m_previewText(new PlainTextLabel(QString(), systemFont(11), UiStyle::primaryText(), m_previewBox))
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new ProgressSpinner(this));
    row->addWidget(m_stage);
    row->addStretch(1);
    row->addWidget(m_percent);
    l->addLayout(row);
    l->addWidget(m_progress);
    m_previewBox->setObjectName(QStringLiteral("previewBox"));
    // The object-name selector limits the background and rounded corners to the box itself; a bare
    // rule would also restyle the labels inside it.
    m_previewBox->setStyleSheet(QStringLiteral("#previewBox { background: %1; border-radius: 6px; }")
                                    .arg(UiStyle::rgba(secondaryText(0.08))));
    auto* box = new QVBoxLayout(m_previewBox);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(4);
    box->addWidget(
        new PlainTextLabel(loc(QStringLiteral("Preview:")), systemFont(10), secondaryText(), m_previewBox));
    box->addWidget(m_previewText);
    l->addWidget(m_previewBox);
}

void MenuProcessingBlock::refresh()
{
    m_stage->setText(m_state.processingStage());
    // The same progress value feeds both the percentage text and the track's fraction.
    m_percent->setText(FloatingStatus::percentText(m_state.processingProgress()));
    m_progress->setFraction(m_state.processingProgress());
    const QString preview = m_state.partialTranscription();
    // An empty partial transcription hides the whole box, caption included.
    m_previewBox->setVisible(!preview.isEmpty());
    // Longer previews are cut to four lines at the width passed in: the window's text width less
    // the box's 16 px of padding.
    m_previewText->setText(TextLines::limitLines(preview, m_previewText->font(), m_previewWidth, 4));
}

QString MenuProcessingBlock::percentText() const
{
    return m_percent->text();
}

bool MenuProcessingBlock::showsPreview() const
{
    return m_previewBox->isVisibleTo(this);
}

QString MenuProcessingBlock::previewText() const
{
    return m_previewText->text();
}
