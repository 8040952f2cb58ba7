/*
 * Reports microphone access as granted exactly when at least one audio input exists, and tells
 * listeners when the set of inputs changes. The QMediaDevices watcher is created lazily, by the
 * first status question or the first listener. Listening also starts a one-second poll that
 * compares input ids with m_lastInputs. Both the watcher's handler and the poll refresh that
 * stored list before signalling, so one change is not announced twice.
 */
#include "platform/linux/QtMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaMethod>
#include <QTimer>

MicrophoneAccess::Status QtMicrophoneAccess::status()
{
    return hasInputDevice() ? Status::authorized : Status::denied;
}

QCoro::Task<bool> QtMicrophoneAccess::requestAccess()
{
    // No prompt is shown: the answer is the current status, granted only while an input exists.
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
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] {
        m_lastInputs = inputIds();
        Q_EMIT inputDevicesChanged();
    });
}

QStringList QtMicrophoneAccess::inputIds()
{
    QStringList ids;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        ids.append(QString::fromUtf8(device.id()));
    return ids;
}

void QtMicrophoneAccess::compareInputs()
{
    const QStringList now = inputIds();
    // QStringList equality depends on order, so inputs that only swap places also count as a
    // change.
    if (now == m_lastInputs)
        return;
    m_lastInputs = now;
    Q_EMIT inputDevicesChanged();
}

void QtMicrophoneAccess::connectNotify(const QMetaMethod& signal)
{
    if (signal != QMetaMethod::fromSignal(&MicrophoneAccess::inputDevicesChanged))
        return;
    watchDevices();
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(1000);
        connect(m_poll, &QTimer::timeout, this, &QtMicrophoneAccess::compareInputs);
    }
    // The baseline is taken as polling starts, so inputs present before anyone listened are not
    // reported as new.
    if (!m_poll->isActive()) {
        m_lastInputs = inputIds();
        m_poll->start();
    }
}

void QtMicrophoneAccess::disconnectNotify(const QMetaMethod& signal)
{
    // Nobody listens any more (an invalid method: every connection of the object went).
    if (m_poll &&
        (!signal.isValid() || signal == QMetaMethod::fromSignal(&MicrophoneAccess::inputDevicesChanged)) &&
        !isSignalConnected(QMetaMethod::fromSignal(&MicrophoneAccess::inputDevicesChanged)))
        m_poll->stop();
}
