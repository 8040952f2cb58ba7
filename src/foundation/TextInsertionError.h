#pragma once

#include "platform/DescribedError.h"

// Why text could not be inserted at the cursor.
class TextInsertionError : public DescribedError {
public:
    // notInserted: the focused field is known not to have received the text.
    enum class Kind { noAccessibilityPermission, busy, notInserted };

    explicit TextInsertionError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    Kind m_kind;
};
