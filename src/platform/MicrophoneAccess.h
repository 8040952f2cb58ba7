#pragma once

#include <QCoroTask>
#include <QObject>

// Whether the program may record from the microphone, and whether there is one at all.
class MicrophoneAccess : public QObject {
    Q_OBJECT
public:
    enum class Status { notDetermined, denied, restricted, authorized };
    using QObject::QObject;
    ~MicrophoneAccess() override = default;

    virtual Status status() = 0;
    // Asks the user where the system asks; answers whether access is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Whether an input device (a microphone) is connected. Changes are announced by
    // inputDevicesChanged() once this or status() has been asked.
    virtual bool hasInputDevice() = 0;

Q_SIGNALS:
    // A microphone was connected or removed.
    void inputDevicesChanged();
};
