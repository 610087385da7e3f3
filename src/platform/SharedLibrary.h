#pragma once

#include <cstring>

namespace corvint {

// A system library opened when a rare feature first needs it rather than linked in: a linked library, and every
// library it brings, is mapped and relocated in every run, which costs resident memory the feature rarely repays.
// Stays open for the life of the process, since threads it starts may still run at exit.
class SharedLibrary {
public:
    // `soname` as the dynamic linker finds it ("libpulse.so.0"); not loaded when it can't be opened.
    explicit SharedLibrary(const char *soname);
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }

    // Points `function` at the library's function of that name, declared as the library's header declares it; false
    // (and `function` null) when the library isn't loaded or has no such function.
    template <typename F> bool resolve(F *&function, const char *name) const
    {
        void *address = symbol(name);
        // A data pointer to a function pointer: the copy is what the dynamic linker's interface asks of its callers.
        static_assert(sizeof(F *) == sizeof(void *));
        std::memcpy(&function, &address, sizeof address);
        return function != nullptr;
    }

private:
    void *symbol(const char *name) const;

    void *m_handle = nullptr;
};

} // namespace corvint
