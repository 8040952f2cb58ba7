#pragma once

#include "ui/PlainTextLabel.h"

// The caption above a section of a page: the text in capitals (locale-independent, so Chinese and
// Japanese text stays as it is), 13 px semibold with a little tracking, in the dark brand colour.
// The text is shown as given: callers look it up with loc() first.
class SectionLabel : public PlainTextLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);

    // The text before it was put in capitals.
    QString sourceText() const { return m_sourceText; }
    void setSourceText(const QString& text);

private:
    QString m_sourceText;
};
