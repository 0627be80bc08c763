#pragma once
// A library of the system opened at its first use rather than at the start of the program (the
// loader then has fewer libraries to map and bind before main). Its users call the library's
// functions as declared in its own header: a forwarding file defines each of them (curlapi.cpp,
// xlsxwriterapi.cpp, zipapi.cpp) and looks it up here once.

#include <mutex>

class LazyLibrary {
public:
    constexpr explicit LazyLibrary(const char *soname) : m_soname(soname) {}
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Opens the library now, on the calling thread; later calls return at once. The process ends
    // with a message when the library cannot be opened, as it would have at its start.
    void load();

    // The function of that name; the process ends with a message when the library has none.
    template <typename F>
    F function(const char *name)
    {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    void *symbol(const char *name);

    const char *m_soname;
    std::once_flag m_once;
    void *m_handle = nullptr;
};

// Forwards the library function name (declared by the library's header) to lib.
#define WH_LAZY_FUNCTION(lib, ret, name, params, args)                                  \
    extern "C" ret(name) params                                                          \
    {                                                                                    \
        static const auto forward = (lib).function<decltype(&(name))>(#name);           \
        return forward args;                                                             \
    }
