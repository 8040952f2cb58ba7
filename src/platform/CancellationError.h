#pragma once

#include "platform/DescribedError.h"

// Thrown by an operation that was cancelled through its CancellationToken.
class CancellationError : public DescribedError {
public:
    QString description() const override { return QStringLiteral("Cancelled"); }
};
