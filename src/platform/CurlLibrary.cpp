// Forwarders for the libcurl functions the program may call; each looks its
// function up once. A function of libcurl that is not here yet fails to link:
// add its forwarder below. Without libcurl every call fails as libcurl itself fails
// when it cannot start (no handle, CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR).
#include "platform/CurlLibrary.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <type_traits>

#include "platform/LazyLibrary.h"

#ifndef QUILLO_CURL_LIBRARY
#define QUILLO_CURL_LIBRARY "libcurl.so.4"
#endif

CLazyLibrary& CurlLibrary() {
    static CLazyLibrary library(QUILLO_CURL_LIBRARY);
    return library;
}

namespace {
// The flags of the program's curl_global_init, applied when libcurl opens.
std::atomic<long> s_globalFlags{CURL_GLOBAL_DEFAULT};

// The function's address; the first one found runs the global initialisation
// first, so that libcurl is initialised before any other call reaches it.
template <typename F>
F Function(const char* name) {
    void* address = CurlLibrary().Symbol(name);
    if (address) {
        static std::once_flag once;
        std::call_once(once, [] {
            using Init = CURLcode (*)(long);
            if (auto init = reinterpret_cast<Init>(CurlLibrary().Symbol("curl_global_init")))
                init(s_globalFlags.load());
        });
    }
    return reinterpret_cast<F>(address);
}

template <typename R>
R Failure() {
    if constexpr (std::is_same_v<R, CURLcode>)
        return CURLE_FAILED_INIT;
    else if constexpr (std::is_same_v<R, CURLMcode>)
        return CURLM_INTERNAL_ERROR;
    else if constexpr (std::is_same_v<R, CURLSHcode>)
        return CURLSHE_NOT_BUILT_IN;
    else if constexpr (std::is_same_v<R, const char*>)
        return "libcurl is not available";
    else
        return LazyNoResult<R>();
}

// Options of the setopt calls take a long, a pointer or a curl_off_t, by range of their number.
enum class ArgumentKind { Long, Pointer, OffT };
ArgumentKind KindOfOption(int option) {
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return ArgumentKind::Long;
    if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        return ArgumentKind::OffT;
    return ArgumentKind::Pointer;
}

template <typename R, typename Handle, typename Option>
R ForwardSetopt(const char* name, Handle handle, Option option, va_list args) {
    using F = R (*)(Handle, Option, ...);
    static const F f = Function<F>(name);
    if (!f)
        return Failure<R>();
    switch (KindOfOption(int(option))) {
    case ArgumentKind::Long: return f(handle, option, va_arg(args, long));
    case ArgumentKind::OffT: return f(handle, option, va_arg(args, curl_off_t));
    default: return f(handle, option, va_arg(args, void*));
    }
}
} // namespace

// A function of fixed arguments.
#define QUILLO_CURL_FORWARD(R, name, params, args) QUILLO_LAZY_FORWARD(Function, Failure, R, name, params, args)

// Start-up calls this; libcurl is opened only when a transfer needs it, and
// initialised then with these flags.
CURLcode curl_global_init(long flags) {
    s_globalFlags = flags;
    return CURLE_OK;
}

void curl_global_cleanup(void) {
    if (!CurlLibrary().IsOpen())
        return;
    static const auto f = Function<decltype(&::curl_global_cleanup)>("curl_global_cleanup");
    if (f)
        f();
}

QUILLO_CURL_FORWARD(char*, curl_version, (void), ())
QUILLO_CURL_FORWARD(curl_version_info_data*, curl_version_info, (CURLversion v), (v))
QUILLO_CURL_FORWARD(void, curl_free, (void* p), (p))
QUILLO_CURL_FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data), (list, data))
QUILLO_CURL_FORWARD(void, curl_slist_free_all, (struct curl_slist * list), (list))

QUILLO_CURL_FORWARD(CURL*, curl_easy_init, (void), ())
QUILLO_CURL_FORWARD(CURLcode, curl_easy_perform, (CURL * curl), (curl))
QUILLO_CURL_FORWARD(void, curl_easy_cleanup, (CURL * curl), (curl))
QUILLO_CURL_FORWARD(CURL*, curl_easy_duphandle, (CURL * curl), (curl))
QUILLO_CURL_FORWARD(void, curl_easy_reset, (CURL * curl), (curl))
QUILLO_CURL_FORWARD(CURLcode, curl_easy_recv, (CURL * curl, void* buffer, size_t length, size_t* n),
                    (curl, buffer, length, n))
QUILLO_CURL_FORWARD(CURLcode, curl_easy_send, (CURL * curl, const void* buffer, size_t length, size_t* n),
                    (curl, buffer, length, n))
QUILLO_CURL_FORWARD(CURLcode, curl_easy_upkeep, (CURL * curl), (curl))
QUILLO_CURL_FORWARD(CURLcode, curl_easy_pause, (CURL * curl, int bitmask), (curl, bitmask))
QUILLO_CURL_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))
QUILLO_CURL_FORWARD(char*, curl_easy_escape, (CURL * curl, const char* text, int length), (curl, text, length))
QUILLO_CURL_FORWARD(char*, curl_easy_unescape, (CURL * curl, const char* text, int length, int* outLength),
                    (curl, text, length, outLength))

QUILLO_CURL_FORWARD(CURLM*, curl_multi_init, (void), ())
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_wait,
                    (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ret),
                    (multi, extra, count, timeoutMs, ret))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_poll,
                    (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ret),
                    (multi, extra, count, timeoutMs, ret))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
QUILLO_CURL_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
QUILLO_CURL_FORWARD(const char*, curl_multi_strerror, (CURLMcode code), (code))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_timeout, (CURLM * multi, long* milliseconds), (multi, milliseconds))
QUILLO_CURL_FORWARD(CURLMcode, curl_multi_fdset,
                    (CURLM * multi, fd_set* readSet, fd_set* writeSet, fd_set* otherSet, int* highest),
                    (multi, readSet, writeSet, otherSet, highest))

QUILLO_CURL_FORWARD(CURLSH*, curl_share_init, (void), ())
QUILLO_CURL_FORWARD(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share))
QUILLO_CURL_FORWARD(const char*, curl_share_strerror, (CURLSHcode code), (code))

// The prototypes are libcurl's own, whose option parameter before "..." is an
// enum; libcurl reads its arguments the same way.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLcode result = ForwardSetopt<CURLcode>("curl_easy_setopt", curl, option, args);
    va_end(args);
    return result;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLMcode result = ForwardSetopt<CURLMcode>("curl_multi_setopt", multi, option, args);
    va_end(args);
    return result;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    // Every kind of information is returned through a pointer.
    using F = CURLcode (*)(CURL*, CURLINFO, ...);
    static const F f = Function<F>("curl_easy_getinfo");
    if (!f)
        return Failure<CURLcode>();
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return f(curl, info, out);
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    using F = CURLSHcode (*)(CURLSH*, CURLSHoption, ...);
    static const F f = Function<F>("curl_share_setopt");
    if (!f)
        return Failure<CURLSHcode>();
    va_list args;
    va_start(args, option);
    CURLSHcode result;
    // What to share is an int (curl_lock_data); the rest are pointers.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = f(share, option, va_arg(args, int));
    else
        result = f(share, option, va_arg(args, void*));
    va_end(args);
    return result;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
