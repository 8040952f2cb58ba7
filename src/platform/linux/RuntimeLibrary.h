#pragma once

#include <QString>
#include <vector>

// Shared libraries opened at run time rather than linked, so that they and their dependencies are
// not mapped and relocated before main() on every start. A library is opened once and stays loaded
// until the process ends. The first failure is kept and later steps do nothing, so a loader opens
// its files, resolves its functions and then asks ok() once. Not thread-safe: one loader, one
// thread.
class RuntimeLibrary {
public:
    // `what` names the library in errors: "FFmpeg", "libsecret".
    explicit RuntimeLibrary(QString what);

    // Opens a library file by its name (a soname) and adds it to those functions are looked up in.
    bool open(const QString& file);
    // Looks up a function in the opened files, in their order; null when missing, and then the
    // error names it.
    void* symbol(const char* name);
    template <typename Function> bool resolve(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

    bool ok() const { return m_error.isEmpty(); }
    // What failed first: the file that could not be opened (with the loader's reason) or the
    // function that is missing.
    QString error() const { return m_error; }

private:
    const QString m_what;
    std::vector<void*> m_handles;
    QString m_error;
};
