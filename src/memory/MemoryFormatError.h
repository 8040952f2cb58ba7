#pragma once

#include <QString>
#include <stdexcept>

// A rule file or a rule object that cannot be read. The message names what was wrong
// ("Invalid date string: …", a missing member, a wrong type).
class MemoryFormatError : public std::runtime_error {
public:
    explicit MemoryFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
