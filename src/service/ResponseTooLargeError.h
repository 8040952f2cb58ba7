#pragma once

#include "platform/DescribedError.h"

#include <QtGlobal>

// A reply larger than the client reads for its call: it was cut off and nothing of it is used.
class ResponseTooLargeError : public DescribedError {
public:
    explicit ResponseTooLargeError(qint64 limit) : m_limit(limit) {}
    qint64 limit() const { return m_limit; }
    QString description() const override;

private:
    qint64 m_limit;
};
