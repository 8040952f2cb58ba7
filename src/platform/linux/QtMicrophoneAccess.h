#pragma once

#include "platform/MicrophoneAccess.h"

// Linux has no per-program microphone permission: access is granted when an input exists.
class QtMicrophoneAccess final : public MicrophoneAccess {
public:
    Status status() override;
    QCoro::Task<bool> requestAccess() override;
};
