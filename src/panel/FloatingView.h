#pragma once

#include "panel/FloatingCard.h"
#include "panel/FloatingStatus.h"

#include <QSize>
#include <QWidget>

class AppState;
class AudioRecorder;
class Clock;
class FloatingGlassBackgroundView;
class FloatingPill;
class FloatingWindowManager;
class QPlainTextEdit;
class QStackedLayout;
class Settings;

// The content of the floating status panel. Collapsed it is a pill (FloatingPill) that tells at a
// glance what the dictation is doing, 240 x 60 or as much larger as its message needs; expanded a
// 380 x 320 card (FloatingCard) with the details and the actions: cancel a recording, edit a
// waiting preview and apply or discard it. The two lie in a stack over the glass, which the view
// tints black. A click on the panel's background switches between them; a drag moves the panel.
// The view on the panel sizes it: to the card, or to what the pill needs whenever that changes.
// A new view is built on every show of the panel. It observes the state object, the preferences
// and the recorder and keeps no copies of their values.
class FloatingView : public QWidget {
    Q_OBJECT
public:
    // The card's size, and the pill's corner radius (its smallest size is FloatingPill::smallestSize).
    static constexpr QSize expandedSize{380, 320};
    static constexpr qreal pillCornerRadius = 30;

    // The manager lends the panel (for resizing and the keyboard focus) and pastes what Apply
    // hands it.
    FloatingView(AppState& appState, Settings& settings, AudioRecorder& audioRecorder,
                 FloatingWindowManager& manager, Clock& clock, QWidget* parent = nullptr);
    ~FloatingView() override;

    bool isExpanded() const { return m_isExpanded; }
    bool isHovering() const { return m_isHovering; }
    // The card's size, or the size the pill needs for what it shows now.
    QSize currentSize() const;
    // As the panel rounds that size: the pill's radius up to a height of 80, the card's above.
    qreal currentCornerRadius() const;

    // The decisions over the state as it is now.
    FloatingStatus status() const;

    // Switches between pill and card, resizing the panel when there is one.
    void toggleExpanded();
    // The card's actions.
    void applyText();
    void discardText();

    // What is on screen, for tests and accessibility: the pill's two lines, and the card's header
    // lines, body and footer (none while collapsed).
    QString pillTitleText() const;
    QString pillSecondLineText() const;
    QString cardTitleText() const;
    QString cardSecondLineText() const;
    using CardBody = FloatingCard::Body;
    CardBody cardBody() const;
    FloatingStatus::Footer cardFooter() const;
    QPlainTextEdit* editor() const;
    qreal chevronRotation() const;

Q_SIGNALS:
    void expandedChanged(bool expanded);
    // The user pressed the card's Cancel.
    void cancelRecordingRequested();
    // The user asked the card for the desktop's sound input settings.
    void soundSettingsRequested();

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    FloatingCard* card();
    void refresh();
    void refreshLevels();
    void fitPanelToPill();
    void setHovering(bool hovering);
    void onRecordingChanged(bool isRecording);
    void onPartialTranscriptionChanged(const QString& text);
    void onProcessingChanged(bool isProcessing);
    void onEditorPressed();

    AppState& m_appState;
    Settings& m_settings;
    AudioRecorder& m_audioRecorder;
    FloatingWindowManager& m_manager;
    Clock& m_clock;
    bool m_isExpanded = false;
    bool m_isHovering = false;

    FloatingGlassBackgroundView* m_glass;
    // The pill and the card, one at a time.
    QWidget* m_content;
    QStackedLayout* m_shapes;
    FloatingPill* m_pill;
    // Built on the first expansion.
    FloatingCard* m_card = nullptr;

    // Background clicks and drags.
    QPoint m_pressGlobal;
    QPoint m_pressWindowPos;
    bool m_pressed = false;
    bool m_dragging = false;
};
