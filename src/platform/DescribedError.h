#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error the program shows to the user: one exception class per error enum derives
// from it and supplies the user-facing description (and a recovery suggestion where it has one).
class DescribedError : public std::exception {
public:
    virtual QString description() const = 0;
    virtual QString recoverySuggestion() const { return {}; }

    const char* what() const noexcept override
    {
        m_what = description().toUtf8();
        return m_what.constData();
    }

private:
    mutable QByteArray m_what;
};

// The user-facing text of a caught error: a DescribedError's description, another exception's
// what(), empty for anything else.
inline QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}
