/*
 * Opens a library and finds its functions by name.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace corvint {

SharedLibrary::SharedLibrary(const char *soname) : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{}

void *SharedLibrary::symbol(const char *name) const
{
    // With a null handle, dlsym could search the program's own symbols instead.
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace corvint
