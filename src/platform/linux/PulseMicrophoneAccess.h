#pragma once

#include "platform/MicrophoneAccess.h"

class PulseConnection;

// Linux has no per-program microphone permission: access is granted when the sound server has an
// input other than a monitor of an output. Changes are announced as the server reports them.
class PulseMicrophoneAccess final : public MicrophoneAccess {
    Q_OBJECT
public:
    explicit PulseMicrophoneAccess(PulseConnection& connection, QObject* parent = nullptr);
    Status status() override;
    QCoro::Task<bool> requestAccess() override;
    bool hasInputDevice() override;

private:
    PulseConnection& m_connection;
};
