#pragma once

#include "platform/MicrophoneAccess.h"

// A microphone permission the test sets; requestAccess() answers `grantOnRequest`.
class FakeMicrophoneAccess : public MicrophoneAccess {
public:
    Status status() override { return current; }
    QCoro::Task<bool> requestAccess() override;

    Status current = Status::authorized;
    bool grantOnRequest = true;
    int requestCount = 0;
};
