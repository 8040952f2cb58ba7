#pragma once

#include <QCoroTask>

// Whether the program may record from the microphone.
class MicrophoneAccess {
public:
    enum class Status { notDetermined, denied, restricted, authorized };
    virtual ~MicrophoneAccess() = default;

    virtual Status status() = 0;
    // Asks the user where the system asks; answers whether access is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
};
