#pragma once

#include "platform/MicrophoneAccess.h"

// A microphone permission the test sets; requestAccess() answers `grantOnRequest`. Without an
// input device (`inputDevice` false) the status reads denied, as on Linux; plugIn() and
// unplug() change it and announce the change.
class FakeMicrophoneAccess : public MicrophoneAccess {
    Q_OBJECT
public:
    Status status() override { return inputDevice ? current : Status::denied; }
    QCoro::Task<bool> requestAccess() override;
    bool hasInputDevice() override { return inputDevice; }

    void plugIn()
    {
        inputDevice = true;
        Q_EMIT inputDevicesChanged();
    }
    void unplug()
    {
        inputDevice = false;
        Q_EMIT inputDevicesChanged();
    }

    Status current = Status::authorized;
    bool inputDevice = true;
    bool grantOnRequest = true;
    int requestCount = 0;
};
