/*
 * Opens a shared library at its first use and looks up functions in it; a failure of either step
 * ends the process.
 */
#include "lazylibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

void LazyLibrary::load()
{
    std::call_once(m_once, [this] {
        // never closed: its functions stay in use until the process ends
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            std::fprintf(stderr, "cannot open %s: %s\n", m_soname, ::dlerror());
            std::abort();
        }
    });
}

void *LazyLibrary::symbol(const char *name)
{
    load();
    // Threads that arrive during the opening wait in call_once, so m_handle is set by now.
    void *f = ::dlsym(m_handle, name);
    if (!f) {
        std::fprintf(stderr, "%s has no %s\n", m_soname, name);
        std::abort();
    }
    return f;
}
