#pragma once

#include <QWidget>

class AppState;
class ProgressTrack;
class QLabel;

// The menu-bar window's processing block: the spinner, the stage and the percentage, the progress
// bar, and the preview box with the first four lines of the waiting text when there is one.
class MenuProcessingBlock : public QWidget {
    Q_OBJECT
public:
    // previewWidth: the width the preview text wraps in.
    MenuProcessingBlock(const AppState& state, int previewWidth, QWidget* parent = nullptr);

    // Follows the state's stage, progress and text.
    void refresh();

    QString percentText() const;
    bool showsPreview() const;
    QString previewText() const;

private:
    const AppState& m_state;
    int m_previewWidth;
    QLabel* m_stage;
    QLabel* m_percent;
    ProgressTrack* m_progress;
    QWidget* m_previewBox;
    QLabel* m_previewText;
};
