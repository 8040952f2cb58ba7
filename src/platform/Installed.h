#pragma once

#include <QtGlobal>
#include <utility>

// The process-wide objects behind the `shared()` accessors. Application installs each long-lived
// object it builds and takes it out again before freeing it; tests install their own objects
// through the same door. An accessor used while nothing is installed is a programming error.
template <class T> class Installed {
public:
    static T& get()
    {
        Q_ASSERT_X(s_instance, "Installed::get", "no instance installed");
        return *s_instance;
    }
    // The installed object, or null.
    static T* find() { return s_instance; }

    // Installs an object for its own lifetime; the one installed before it is back afterwards.
    class Scope {
    public:
        explicit Scope(T& object) : m_object(&object), m_previous(std::exchange(s_instance, &object)) {}
        ~Scope()
        {
            if (s_instance == m_object)
                s_instance = m_previous;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        T* m_object;
        T* m_previous;
    };

private:
    static inline T* s_instance = nullptr;
};
