// libcurl, opened at its first use (lazylibrary.h): the functions the client calls.

#define CURL_DISABLE_TYPECHECK  // the checking macros would hide the names defined here
#include <curl/curl.h>

#include "curlapi.h"
#include "lazylibrary.h"

#include <cstdarg>
#include <thread>

namespace {
LazyLibrary g_curl(WH_CURL_SONAME);
}

void PreloadCurl()
{
    // Only the loader's work: the process may end meanwhile, which the loader waits for.
    std::thread([] { g_curl.load(); }).detach();
}

WH_LAZY_FUNCTION(g_curl, CURLcode, curl_global_init, (long flags), (flags))
WH_LAZY_FUNCTION(g_curl, CURL *, curl_easy_init, (void), ())
WH_LAZY_FUNCTION(g_curl, CURLcode, curl_easy_perform, (CURL * curl), (curl))
WH_LAZY_FUNCTION(g_curl, void, curl_easy_cleanup, (CURL * curl), (curl))
WH_LAZY_FUNCTION(g_curl, void, curl_easy_reset, (CURL * curl), (curl))
WH_LAZY_FUNCTION(g_curl, const char *, curl_easy_strerror, (CURLcode code), (code))
WH_LAZY_FUNCTION(g_curl, CURLSH *, curl_share_init, (void), ())
WH_LAZY_FUNCTION(g_curl, CURLSHcode, curl_share_cleanup, (CURLSH * share), (share))
WH_LAZY_FUNCTION(g_curl, curl_slist *, curl_slist_append, (curl_slist * list, const char *data), (list, data))
WH_LAZY_FUNCTION(g_curl, void, curl_slist_free_all, (curl_slist * list), (list))

// The variadic ones take one value, whose type the option tells.
// Their last named parameter is an enum, as curl.h declares them; every ABI passes it as an int,
// which clang flags for va_start.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" CURLcode(curl_easy_setopt)(CURL *curl, CURLoption option, ...)
{
    static const auto forward = g_curl.function<decltype(&curl_easy_setopt)>("curl_easy_setopt");
    va_list ap;
    va_start(ap, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = forward(curl, option, va_arg(ap, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = forward(curl, option, va_arg(ap, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = forward(curl, option, va_arg(ap, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = forward(curl, option, va_arg(ap, curl_off_t));
    else
        result = forward(curl, option, va_arg(ap, void *));
    va_end(ap);
    return result;
}

extern "C" CURLcode(curl_easy_getinfo)(CURL *curl, CURLINFO info, ...)
{
    static const auto forward = g_curl.function<decltype(&curl_easy_getinfo)>("curl_easy_getinfo");
    va_list ap;
    va_start(ap, info);
    const CURLcode result = forward(curl, info, va_arg(ap, void *));  // always where to put the answer
    va_end(ap);
    return result;
}

extern "C" CURLSHcode(curl_share_setopt)(CURLSH *share, CURLSHoption option, ...)
{
    static const auto forward = g_curl.function<decltype(&curl_share_setopt)>("curl_share_setopt");
    va_list ap;
    va_start(ap, option);
    CURLSHcode result;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        result = forward(share, option, va_arg(ap, int));  // a curl_lock_data
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = forward(share, option, va_arg(ap, void (*)()));
        break;
    default:
        result = forward(share, option, va_arg(ap, void *));
        break;
    }
    va_end(ap);
    return result;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
