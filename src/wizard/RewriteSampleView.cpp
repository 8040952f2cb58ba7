/*
 * Wraps the preselected sample text view in a rounded card with 6 px of padding, and puts a small
 * right-aligned note beneath it.
 */
#include "wizard/RewriteSampleView.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"
#include "wizard/PreSelectedSampleTextView.h"
#include "wizard/RoundedPanel.h"

#include <QVBoxLayout>

RewriteSampleView::RewriteSampleView(const QString& sample, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* box = new RoundedPanel(7, Theme::cardBg(), Theme::border(), this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    m_sample = new PreSelectedSampleTextView(sample, box);
    // A fixed 88 px height keeps the card the same size whatever the sample's length.
    m_sample->setFixedHeight(88);
    boxLayout->addWidget(m_sample);
    layout->addWidget(box);
    // The alignment keeps the note at the card's right edge instead of stretching it across.
    layout->addWidget(new PlainTextLabel(loc(QStringLiteral("已为你选中")), UiStyle::systemFont(10),
                                         Theme::textTertiary(), this),
                      0, Qt::AlignRight);
}
