#pragma once

#include <QWidget>

class AudioLevelMonitor;
class BlackPillButton;
class MicrophoneAccess;
class MicWaveform;
class PlainTextLabel;
class QPushButton;
class SymbolView;
class WizardModel;
struct WizardContext;

// The first page of the device check: the user speaks and a bar meter follows the microphone's
// level; the first loud enough block confirms the microphone for good. The monitor listens only
// while the page is on screen, and stops when it leaves it in any way (replaced, window closed, or
// destroyed with its window). Without a microphone it says so and lets the user go on; a
// microphone connected while the page is open is listened to at once.
class MicTestPage : public QWidget {
    Q_OBJECT
public:
    MicTestPage(WizardModel& model, AudioLevelMonitor& monitor, const WizardContext& context,
                QWidget* parent = nullptr);
    ~MicTestPage() override;

    static constexpr int barCount = 36;

    MicWaveform* meter() const { return m_meter; }
    QPushButton* switchMicrophoneButton() const { return m_switchButton; }
    // Where to choose a microphone, shown instead of the button where nothing can open; else null.
    PlainTextLabel* switchMicrophoneHint() const { return m_switchHint; }
    BlackPillButton* nextButton() const { return m_nextButton; }
    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void onInputDevicesChanged();

    WizardModel& m_model;
    AudioLevelMonitor& m_monitor;
    MicrophoneAccess& m_microphone;
    bool m_hasMicrophone = true;
    bool m_listening = false;
    MicWaveform* m_meter;
    SymbolView* m_statusSymbol;
    PlainTextLabel* m_status;
    QPushButton* m_switchButton;
    PlainTextLabel* m_switchHint = nullptr;
    BlackPillButton* m_nextButton;
};
