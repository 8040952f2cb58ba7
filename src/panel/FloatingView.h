#pragma once

#include "panel/FloatingStatus.h"
#include "panel/PanelContext.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class AppState;
class Clock;
class FloatingWindowManager;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class RecordingTimer;
class SymbolView;
class TranscriptionHistory;
class WaveformView;
class LiveWaveformView;

// The content of the floating status panel. Collapsed it is a 240 x 60 pill that tells at a glance
// what the dictation is doing; expanded a 380 x 320 card with the details and the actions: cancel
// a recording, edit a waiting preview and apply or discard it. A click on the panel's background
// switches between the two; a drag moves the panel. A new view is built on every show of the
// panel. It observes the state object and its recorder and keeps no copies of their values.
class FloatingView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize pillSize{240, 60};
    static constexpr QSize expandedSize{380, 320};
    static constexpr qreal pillCornerRadius = 30;
    static constexpr qreal expandedCornerRadius = 18;

    FloatingView(AppState& appState, PanelContext context, FloatingWindowManager& manager,
                 TranscriptionHistory& history, Clock& clock, QWidget* parent = nullptr);
    ~FloatingView() override;

    bool isExpanded() const { return m_isExpanded; }
    bool isHovering() const { return m_isHovering; }
    QSize currentSize() const { return m_isExpanded ? expandedSize : pillSize; }
    qreal currentCornerRadius() const { return m_isExpanded ? expandedCornerRadius : pillCornerRadius; }

    // The state as the view sees it now.
    FloatingStatus status() const;

    // Switches between pill and card, resizing the panel when there is one.
    void toggleExpanded();
    // The card's actions.
    void applyText();
    void discardText();

    // What is on screen, for tests and accessibility: the pill's two lines, and the card's header
    // lines, body and footer.
    QString pillTitleText() const;
    QString pillSecondLineText() const;
    QString cardTitleText() const;
    QString cardSecondLineText() const;
    enum class CardBody { none, recording, streaming, processing, error, notice, editor, idle };
    CardBody cardBody() const { return m_cardBodyKind; }
    FloatingStatus::Footer cardFooter() const { return m_footerKind; }
    QPlainTextEdit* editor() const;
    qreal chevronRotation() const;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPill();
    void buildCard();
    void refresh();
    void refreshLevels();
    void refreshPill(const FloatingStatus& s);
    void refreshCard(const FloatingStatus& s);
    void setCardBody(CardBody kind, const FloatingStatus& s);
    void updateCardBody(const FloatingStatus& s);
    void setFooter(FloatingStatus::Footer kind);
    QWidget* makeIndicator(FloatingStatus::Indicator kind, QWidget* parent);
    void replaceIndicator(QWidget* host, QPointer<QWidget>& current, FloatingStatus::Indicator& currentKind,
                          FloatingStatus::Indicator kind);
    void setHovering(bool hovering);
    void onRecordingChanged(bool isRecording);
    void onPartialTranscriptionChanged(const QString& text);
    void onProcessingChanged(bool isProcessing);
    void onEditorChanged();

    AppState& m_appState;
    PanelContext m_context;
    FloatingWindowManager& m_manager;
    TranscriptionHistory& m_history;
    Clock& m_clock;
    bool m_isExpanded = false;
    bool m_isHovering = false;

    QWidget* m_glass = nullptr;
    QWidget* m_pill = nullptr;
    QWidget* m_card = nullptr;

    // Pill.
    QWidget* m_pillIndicatorHost = nullptr;
    QPointer<QWidget> m_pillIndicator;
    FloatingStatus::Indicator m_pillIndicatorKind{-1};
    QLabel* m_pillTitle = nullptr;
    QLabel* m_pillSubtitle = nullptr;
    RecordingTimer* m_pillTimer = nullptr;
    SymbolView* m_pillChevron = nullptr;
    class QPropertyAnimation* m_chevronAnimation = nullptr;

    // Card.
    QWidget* m_headerBlock = nullptr;
    QWidget* m_headerIndicatorHost = nullptr;
    QPointer<QWidget> m_headerIndicator;
    FloatingStatus::Indicator m_headerIndicatorKind{-1};
    QLabel* m_headerTitle = nullptr;
    QLabel* m_headerSubtitle = nullptr;
    RecordingTimer* m_headerTimer = nullptr;
    QWidget* m_bodyHost = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    CardBody m_cardBodyKind = CardBody::none;
    QWidget* m_flexSpacer = nullptr;
    QWidget* m_footerHost = nullptr;
    QPointer<QWidget> m_footer;
    FloatingStatus::Footer m_footerKind = FloatingStatus::Footer::none;

    // Parts of the current body that follow the state in place.
    QPointer<LiveWaveformView> m_liveWaveform;
    QPointer<QWidget> m_noAudioWarning;
    QPointer<QLabel> m_releaseHint;
    QPointer<QLabel> m_streamingText;
    QPointer<QScrollArea> m_streamingScroll;
    QPointer<QProgressBar> m_progress;
    class QPropertyAnimation* m_progressAnimation = nullptr;
    QPointer<QLabel> m_stageLabel;
    QPointer<QWidget> m_processingTextBox;
    QPointer<QLabel> m_processingText;
    QPointer<QLabel> m_messageText;
    QPointer<QPlainTextEdit> m_editor;
    QPointer<QLabel> m_idleTranscribe;
    QPointer<QLabel> m_idleOthers;
    bool m_updatingEditor = false;

    // Background clicks and drags.
    QPoint m_pressGlobal;
    QPoint m_pressWindowPos;
    bool m_pressed = false;
    bool m_dragging = false;
};
