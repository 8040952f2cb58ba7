#pragma once

#include "platform/MicrophoneAccess.h"

class QMediaDevices;

// Linux has no per-program microphone permission: access is granted when an input exists.
class QtMicrophoneAccess final : public MicrophoneAccess {
    Q_OBJECT
public:
    using MicrophoneAccess::MicrophoneAccess;
    Status status() override;
    QCoro::Task<bool> requestAccess() override;
    bool hasInputDevice() override;

private:
    void watchDevices();

    // Made on the first question, not at start: it connects to the sound server.
    QMediaDevices* m_devices = nullptr;
};
