#include "platform/linux/PulseMicrophoneAccess.h"

#include "platform/linux/PulseConnection.h"

PulseMicrophoneAccess::PulseMicrophoneAccess(PulseConnection& connection, QObject* parent)
    : MicrophoneAccess(parent), m_connection(connection)
{
    connect(&m_connection, &PulseConnection::inputsChanged, this, &MicrophoneAccess::inputDevicesChanged);
}

MicrophoneAccess::Status PulseMicrophoneAccess::status()
{
    return hasInputDevice() ? Status::authorized : Status::denied;
}

QCoro::Task<bool> PulseMicrophoneAccess::requestAccess()
{
    co_return status() == Status::authorized;
}

bool PulseMicrophoneAccess::hasInputDevice()
{
    // The first question before the connection is made (a recording started before the first
    // window) makes it here.
    return m_connection.ensureConnected() && m_connection.hasInput();
}
