#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <optional>

// The menu-bar (tray) icon: a waveform symbol whose form and colour tell idle, recording and
// processing apart. While recording it pulses: pulse() gives the opacity for a moment of the cycle.
// Idle, it is a symbolic icon in the panel's text colour when the tray names one; where it does
// not, it is light with a dark rim, which reads on a dark panel and on a light one.
class MenuBarIcon {
public:
    MenuBarIcon(bool isRecording, bool isProcessing, std::optional<QColor> panelText = std::nullopt)
        : m_isRecording(isRecording), m_isProcessing(isProcessing), m_panelText(panelText)
    {}

    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }

    QString symbolName() const;
    QColor color() const;
    // Drawn with a dark rim: idle on a tray that names no colour.
    bool hasRim() const { return !m_isRecording && !m_isProcessing && !m_panelText; }
    // The pulse effect runs exactly while recording.
    bool isPulsing() const { return m_isRecording; }

    // The icon at a point of the pulse cycle (phase 0..1; 0 is full strength). Phase is ignored
    // when not pulsing.
    QIcon icon(qreal pulsePhase = 0) const;
    QPixmap pixmap(int size, qreal devicePixelRatio = 1.0, qreal pulsePhase = 0) const;

    // Opacity of the symbol at a pulse phase: 1 at 0 and 1, 0.35 half-way, eased.
    static qreal pulseOpacity(qreal phase);
    // One full pulse cycle.
    static constexpr int kPulsePeriodMs = 1200;

private:
    bool m_isRecording;
    bool m_isProcessing;
    std::optional<QColor> m_panelText;
};
