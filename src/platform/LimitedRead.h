#pragma once

#include <QByteArray>
#include <optional>

class QIODevice;

// Reading one of the user's files, which may be of any size: judged by its size first and never
// read past the limit (the size may be unknown or change meanwhile), so a huge file is refused
// without being loaded.
class LimitedRead {
public:
    LimitedRead() = delete;

    // Everything `device` holds, or nothing when that is more than `maxBytes`; then `size` (when
    // given) gets the size that gave it away.
    static std::optional<QByteArray> readAll(QIODevice& device, qint64 maxBytes, qint64* size = nullptr);
};
