#pragma once

#include "platform/MicrophoneAccess.h"

#include <QStringList>

class QMediaDevices;
class QTimer;

// Linux has no per-program microphone permission: access is granted when an input exists.
class QtMicrophoneAccess final : public MicrophoneAccess {
    Q_OBJECT
public:
    using MicrophoneAccess::MicrophoneAccess;
    Status status() override;
    QCoro::Task<bool> requestAccess() override;
    bool hasInputDevice() override;

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void watchDevices();
    void compareInputs();
    static QStringList inputIds();

    // Made on the first question, not at start: it connects to the sound server.
    QMediaDevices* m_devices = nullptr;
    // Qt 6.4's PulseAudio backend keeps its list of inputs current but does not announce a
    // change, so while someone listens for changes the list is compared once a second.
    QTimer* m_poll = nullptr;
    QStringList m_lastInputs;
};
