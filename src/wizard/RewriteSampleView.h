#pragma once

#include <QWidget>

class PreSelectedSampleTextView;

// The rewrite task's content: the sample text, selected, in a white rounded box, and under its
// right edge the note that it has been selected for the user.
class RewriteSampleView : public QWidget {
    Q_OBJECT
public:
    explicit RewriteSampleView(const QString& sample, QWidget* parent = nullptr);

    PreSelectedSampleTextView* sampleView() const { return m_sample; }

private:
    PreSelectedSampleTextView* m_sample;
};
