// Forwarders for the OpenSSL functions the program calls itself; each looks
// its function up once in libssl (which brings libcrypto with it). A function
// that is not here yet fails to link: add its forwarder below. Without OpenSSL
// every call fails: null objects, zero results, so no connection is made.
#include "platform/SslLibrary.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <type_traits>

#include "platform/LazyLibrary.h"

#ifndef QUILLO_SSL_LIBRARY
// The number is part of the library's binary interface: the forwarders are compiled against the
// OpenSSL headers of the build, so a name given here or by the build must belong to a library that
// matches them.
#define QUILLO_SSL_LIBRARY "libssl.so.3"
#endif

// Outside the unnamed namespace, so that other code can ask the same object whether the library is
// open or why it failed.
CLazyLibrary& SslLibrary() {
    // Made at the first call, which C++ guards against threads arriving together, and so
    // independent of the order in which other globals start. The constructor only stores the name;
    // the library is opened by the first Symbol call.
    static CLazyLibrary library(QUILLO_SSL_LIBRARY);
    return library;
}

namespace {
// F is the pointer type that QUILLO_LAZY_FORWARD takes from the header's own declaration, so a
// call through it has the right signature.
template <typename F>
F Function(const char* name) {
    // A missing symbol stays null through the cast, which is what the forwarder tests. Each
    // forwarder keeps the answer in a static, so a failed lookup is not repeated while the program
    // runs.
    return reinterpret_cast<F>(SslLibrary().Symbol(name));
}

// The value a forwarder returns when it has no function to call. Names and error texts get a
// readable string, since callers may print or copy them without a test for null; this covers
// SSL_get_version and X509_verify_cert_error_string, for instance.
template <typename R>
R Failure() {
    // The comparison is exact: const BIO_METHOD* is no const char* and becomes null. It has to be
    // "if constexpr", because returning the text would not compile for int or void.
    if constexpr (std::is_same_v<R, const char*>)
        return "OpenSSL is not available";
    else
        return LazyNoResult<R>();
}
} // namespace

// The parentheses around params and args keep their commas from splitting the macro's arguments.
// BIO_new thus becomes a function taking (const BIO_METHOD* type) that calls f(type). The headers
// above have already declared each name with C linkage, which the definition inherits, so
// parameters that differ from the header's are a compile error.
#define QUILLO_SSL_FORWARD(R, name, params, args) QUILLO_LAZY_FORWARD(Function, Failure, R, name, params, args)

// BIO, ERR and X509 functions belong to libcrypto but are looked up through the same libssl
// object. Several OpenSSL calls are macros over SSL_ctrl or SSL_CTX_ctrl, such as
// SSL_set_tlsext_host_name, and need no forwarder of their own.
QUILLO_SSL_FORWARD(BIO*, BIO_new, (const BIO_METHOD* type), (type))
QUILLO_SSL_FORWARD(int, BIO_free, (BIO * bio), (bio))
QUILLO_SSL_FORWARD(int, BIO_read, (BIO * bio, void* data, int length), (bio, data, length))
QUILLO_SSL_FORWARD(int, BIO_write, (BIO * bio, const void* data, int length), (bio, data, length))
QUILLO_SSL_FORWARD(const BIO_METHOD*, BIO_s_mem, (void), ())

QUILLO_SSL_FORWARD(void, ERR_clear_error, (void), ())
QUILLO_SSL_FORWARD(void, ERR_error_string_n, (unsigned long e, char* buffer, size_t length), (e, buffer, length))
QUILLO_SSL_FORWARD(unsigned long, ERR_peek_last_error, (void), ())

QUILLO_SSL_FORWARD(const SSL_METHOD*, TLS_client_method, (void), ())
QUILLO_SSL_FORWARD(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* method), (method))
QUILLO_SSL_FORWARD(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
QUILLO_SSL_FORWARD(int, SSL_CTX_up_ref, (SSL_CTX * ctx), (ctx))
QUILLO_SSL_FORWARD(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int command, long number, void* pointer),
                   (ctx, command, number, pointer))
QUILLO_SSL_FORWARD(void, SSL_CTX_sess_set_new_cb, (SSL_CTX * ctx, int (*callback)(SSL*, SSL_SESSION*)), (ctx, callback))
QUILLO_SSL_FORWARD(void, SSL_CTX_set_cert_store, (SSL_CTX * ctx, X509_STORE* store), (ctx, store))
QUILLO_SSL_FORWARD(void, SSL_CTX_set1_cert_store, (SSL_CTX * ctx, X509_STORE* store), (ctx, store))
QUILLO_SSL_FORWARD(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))

QUILLO_SSL_FORWARD(SSL*, SSL_new, (SSL_CTX * ctx), (ctx))
QUILLO_SSL_FORWARD(void, SSL_free, (SSL * ssl), (ssl))
QUILLO_SSL_FORWARD(long, SSL_ctrl, (SSL * ssl, int command, long number, void* pointer),
                   (ssl, command, number, pointer))
QUILLO_SSL_FORWARD(int, SSL_do_handshake, (SSL * ssl), (ssl))
QUILLO_SSL_FORWARD(int, SSL_read, (SSL * ssl, void* buffer, int length), (ssl, buffer, length))
QUILLO_SSL_FORWARD(int, SSL_write, (SSL * ssl, const void* buffer, int length), (ssl, buffer, length))
QUILLO_SSL_FORWARD(int, SSL_shutdown, (SSL * ssl), (ssl))
QUILLO_SSL_FORWARD(void, SSL_set_shutdown, (SSL * ssl, int mode), (ssl, mode))
QUILLO_SSL_FORWARD(int, SSL_get_error, (const SSL* ssl, int result), (ssl, result))
QUILLO_SSL_FORWARD(void, SSL_set_bio, (SSL * ssl, BIO* readBio, BIO* writeBio), (ssl, readBio, writeBio))
QUILLO_SSL_FORWARD(void, SSL_set_connect_state, (SSL * ssl), (ssl))
QUILLO_SSL_FORWARD(int, SSL_set1_host, (SSL * ssl, const char* host), (ssl, host))
QUILLO_SSL_FORWARD(X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl))
QUILLO_SSL_FORWARD(long, SSL_get_verify_result, (const SSL* ssl), (ssl))
QUILLO_SSL_FORWARD(const SSL_CIPHER*, SSL_get_current_cipher, (const SSL* ssl), (ssl))
QUILLO_SSL_FORWARD(const char*, SSL_CIPHER_get_name, (const SSL_CIPHER* cipher), (cipher))
QUILLO_SSL_FORWARD(const char*, SSL_get_version, (const SSL* ssl), (ssl))
QUILLO_SSL_FORWARD(void*, SSL_get_ex_data, (const SSL* ssl, int index), (ssl, index))
QUILLO_SSL_FORWARD(int, SSL_set_ex_data, (SSL * ssl, int index, void* data), (ssl, index, data))
QUILLO_SSL_FORWARD(int, SSL_set_session, (SSL * ssl, SSL_SESSION* session), (ssl, session))
QUILLO_SSL_FORWARD(int, SSL_session_reused, (const SSL* ssl), (ssl))
QUILLO_SSL_FORWARD(void, SSL_SESSION_free, (SSL_SESSION * session), (session))
QUILLO_SSL_FORWARD(int, SSL_SESSION_up_ref, (SSL_SESSION * session), (session))
QUILLO_SSL_FORWARD(int, SSL_SESSION_is_resumable, (const SSL_SESSION* session), (session))

QUILLO_SSL_FORWARD(X509_STORE*, X509_STORE_new, (void), ())
QUILLO_SSL_FORWARD(void, X509_STORE_free, (X509_STORE * store), (store))
QUILLO_SSL_FORWARD(int, X509_STORE_up_ref, (X509_STORE * store), (store))
QUILLO_SSL_FORWARD(int, X509_STORE_load_file, (X509_STORE * store, const char* file), (store, file))
QUILLO_SSL_FORWARD(int, X509_STORE_set_default_paths, (X509_STORE * store), (store))
QUILLO_SSL_FORWARD(int, X509_VERIFY_PARAM_set1_ip,
                   (X509_VERIFY_PARAM * param, const unsigned char* address, size_t length), (param, address, length))
QUILLO_SSL_FORWARD(const char*, X509_verify_cert_error_string, (long code), (code))
