#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class TextScrollArea;

// The floating card's body while processing: the progress bar (easing to each new value), the
// stage below it, and the text so far when there is some.
class ProcessingCardBody : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingCardBody(const AppState& state, QWidget* parent = nullptr);

    // Follows the state: progress, stage and text.
    void refresh();

protected:
    void showEvent(QShowEvent*) override;

private:
    // The bar's value for the state's progress.
    int target() const;

    const AppState& m_state;
    QProgressBar* m_progress;
    QPropertyAnimation* m_progressAnimation;
    QLabel* m_stage;
    TextScrollArea* m_text;
};
