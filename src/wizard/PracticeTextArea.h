#pragma once

#include "wizard/RoundedPanel.h"

class FocusedTextEditor;
class WizardModel;

// The practice tasks' text area: a white rounded box of a fixed height holding the scratch field,
// bound to the wizard's practice text.
class PracticeTextArea : public RoundedPanel {
    Q_OBJECT
public:
    PracticeTextArea(WizardModel& model, int height, QWidget* parent = nullptr);

    FocusedTextEditor* editor() const { return m_editor; }

private:
    FocusedTextEditor* m_editor;
};
