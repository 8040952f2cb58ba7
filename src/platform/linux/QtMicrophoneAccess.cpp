#include "platform/linux/QtMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>

MicrophoneAccess::Status QtMicrophoneAccess::status()
{
    return hasInputDevice() ? Status::authorized : Status::denied;
}

QCoro::Task<bool> QtMicrophoneAccess::requestAccess()
{
    co_return status() == Status::authorized;
}

bool QtMicrophoneAccess::hasInputDevice()
{
    watchDevices();
    return !QMediaDevices::audioInputs().isEmpty();
}

void QtMicrophoneAccess::watchDevices()
{
    if (m_devices)
        return;
    m_devices = new QMediaDevices(this);
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, &MicrophoneAccess::inputDevicesChanged);
}
