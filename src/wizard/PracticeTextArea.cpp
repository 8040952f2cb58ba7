/*
 * Wraps a FocusedTextEditor in a fixed-height rounded panel and keeps it in two-way sync with the
 * model's exam scratch text: edits go to setExamScratch, and model changes come back through
 * setBoundText.
 */
#include "wizard/PracticeTextArea.h"

#include "foundation/Theme.h"
#include "wizard/FocusedTextEditor.h"
#include "wizard/WizardModel.h"

#include <QVBoxLayout>

PracticeTextArea::PracticeTextArea(WizardModel& model, int height, QWidget* parent)
    : RoundedPanel(7, Theme::cardBg(), Theme::border(), parent)
{
    setFixedHeight(height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // The editor starts from the current scratch, so a rebuilt page shows text typed on an earlier
    // one.
    m_editor = new FocusedTextEditor(model.examScratch(), this);
    layout->addWidget(m_editor);
    connect(m_editor, &FocusedTextEditor::boundTextChanged, &model, &WizardModel::setExamScratch);
    connect(&model, &WizardModel::examScratchChanged, m_editor, &FocusedTextEditor::setBoundText);
}
