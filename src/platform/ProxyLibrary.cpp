// Forwarders for the libproxy functions the program calls; each looks its function
// up once. Without libproxy there is no factory, which callers take as no system
// proxy, as libproxy itself answers when it cannot start.
#include "platform/ProxyLibrary.h"

#include <proxy.h>

#include "platform/LazyLibrary.h"

#ifndef QUILLO_PROXY_LIBRARY
#define QUILLO_PROXY_LIBRARY "libproxy.so.1"
#endif

CLazyLibrary& ProxyLibrary() {
    static CLazyLibrary library(QUILLO_PROXY_LIBRARY);
    return library;
}

namespace {
template <typename F>
F Function(const char* name) {
    return reinterpret_cast<F>(ProxyLibrary().Symbol(name));
}
} // namespace

extern "C" {
QUILLO_LAZY_FORWARD(Function, LazyNoResult, pxProxyFactory*, px_proxy_factory_new, (void), ())
QUILLO_LAZY_FORWARD(Function, LazyNoResult, char**, px_proxy_factory_get_proxies,
                    (pxProxyFactory * self, const char* url), (self, url))
QUILLO_LAZY_FORWARD(Function, LazyNoResult, void, px_proxy_factory_free_proxies, (char** proxies), (proxies))
QUILLO_LAZY_FORWARD(Function, LazyNoResult, void, px_proxy_factory_free, (pxProxyFactory * self), (self))
}
