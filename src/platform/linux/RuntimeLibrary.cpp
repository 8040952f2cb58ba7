/*
 * Opens shared libraries with dlopen and resolves functions across them, keeping only the first
 * failure as the error.
 */
#include "platform/linux/RuntimeLibrary.h"

#include <QFile>
#include <dlfcn.h>

RuntimeLibrary::RuntimeLibrary(QString what) : m_what(std::move(what)) {}

bool RuntimeLibrary::open(const QString& file)
{
    // After a failure nothing more is opened, so error() keeps naming the first failure.
    if (!ok())
        return false;
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so they are reached only
    // through symbol().
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_error = QStringLiteral("%1's %2 could not be loaded: %3")
                      .arg(m_what, file, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    m_handles.push_back(handle);
    return true;
}

void* RuntimeLibrary::symbol(const char* name)
{
    if (!ok())
        return nullptr;
    // Looked up in each library in turn (and, through each, in its dependencies).
    for (void* handle : m_handles)
        if (void* found = dlsym(handle, name))
            return found;
    m_error = QStringLiteral("%1's function %2 is missing.").arg(m_what, QLatin1String(name));
    return nullptr;
}
