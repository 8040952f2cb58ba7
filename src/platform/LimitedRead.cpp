/*
 * Reads a device whole unless it holds more than a byte limit.
 */
#include "platform/LimitedRead.h"

#include <QIODevice>

std::optional<QByteArray> LimitedRead::readAll(QIODevice& device, qint64 maxBytes, qint64* size)
{
    const auto refuse = [size](qint64 seen) -> std::optional<QByteArray> {
        if (size)
            *size = seen;
        return std::nullopt;
    };
    if (device.size() > maxBytes)
        return refuse(device.size());
    // One byte past the limit exposes an oversized device whose size was unknown: with maxBytes
    // 10, reading 11 bytes refuses it.
    QByteArray bytes = device.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return refuse(bytes.size());
    return bytes;
}
