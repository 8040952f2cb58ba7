#pragma once

#include "ui/PlainTextLabel.h"

// A selectable plain-text label that wraps its text and shows at most a number of lines at its
// width, the last one shortened with an ellipsis when the text goes on. fullText() keeps the
// whole text.
class LineLimitedLabel : public PlainTextLabel {
    Q_OBJECT
public:
    LineLimitedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    const QString& fullText() const { return m_fullText; }
    // The text as shown at a width.
    QString limitedText(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_fullText;
    int m_maxLines;
};
