#pragma once

#include "platform/DescribedError.h"

#include <QString>

// The conversation file could not be read as a list of conversations.
class ChatSessionsFileError : public DescribedError {
public:
    explicit ChatSessionsFileError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};
