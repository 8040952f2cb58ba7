/*
 * An error of speech recognition: one of five kinds, with an HTTP status that is zero unless the
 * thrower passes one.
 */
#pragma once

#include "platform/DescribedError.h"

class QwenASRError : public DescribedError {
public:
    enum class Kind { httpError, invalidResponse, noContent, emptyRecording, upstreamUnavailable };
    explicit QwenASRError(Kind kind, int status = 0) : m_kind(kind), m_status(status) {}
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString description() const override;

private:
    Kind m_kind;
    int m_status;
};
