#include "platform/linux/QtMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>

MicrophoneAccess::Status QtMicrophoneAccess::status()
{
    return QMediaDevices::audioInputs().isEmpty() ? Status::denied : Status::authorized;
}

QCoro::Task<bool> QtMicrophoneAccess::requestAccess()
{
    co_return status() == Status::authorized;
}
