#pragma once

#include "platform/DescribedError.h"

#include <QJsonParseError>
#include <QString>

// A reply body that is not the JSON a call expects: either it does not parse at all, or (for the
// calls that decode typed records) a required member is missing or has the wrong type.
class JSONError : public DescribedError {
public:
    enum class Kind { notJSON, wrongShape };

    static JSONError notJSON(const QJsonParseError& error);
    static JSONError wrongShape(const QString& what);

    Kind kind() const { return m_kind; }
    // What went wrong, for the log; not shown to the user.
    const QString& detail() const { return m_detail; }

    QString description() const override;

private:
    JSONError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind m_kind;
    QString m_detail;
};
