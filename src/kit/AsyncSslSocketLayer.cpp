/*
 * Runs TLS for one socket layer by moving bytes between the layer below and OpenSSL through two
 * memory BIOs, so OpenSSL itself does no network I/O. Incoming bytes go from PullFromNetwork into
 * m_netIn, through DoHandshake or DecryptAll, and the plain text waits in m_plain for Receive.
 * Outgoing text is encrypted by Send into m_netOut; FlushNetwork moves it to m_pending and hands
 * down what the network takes. InitSSLConnection has to run before Connect, which sets the peer
 * identity and a cached session on the SSL object made there. The trust store, client context and
 * sessions are shared by the whole process, behind two mutexes.
 */
#include "kit/AsyncSslSocketLayer.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/Settings.h"
#include "kit/IpAddress.h"

namespace {
// Plain text accepted while the network has not taken the encrypted bytes before it.
constexpr int kMaxPendingOut = 256 * 1024;

// The lock guards the fields below. The cache owns one reference to the store and one to the
// context; callers get their own, so replacing the cached objects does not pull them from under
// open connections.
struct TrustCache {
    std::mutex lock;
    X509_STORE* store = nullptr;
    SSL_CTX* ctx = nullptr; // the own socket's client context over `store`
    QString extraFile;
    // True once a load was tried for extraFile, even if it failed; a null store with valid set
    // means a failed load.
    bool valid = false;
};
TrustCache& Cache() {
    static TrustCache cache;
    return cache;
}

// TLS sessions of the own socket by "host:port", so that a new connection to the same service
// resumes the last session instead of a full handshake. Only sessions of the current trust
// settings are kept: a change of them empties the cache.
struct SessionCache {
    std::mutex lock;
    std::map<std::string, SSL_SESSION*> sessions;
    // At exit too: the map alone would drop the references, not the sessions.
    ~SessionCache() { Clear(); }
    void Clear() {
        std::lock_guard<std::mutex> l(lock);
        for (auto& entry : sessions)
            SSL_SESSION_free(entry.second);
        sessions.clear();
    }
    // Takes over the caller's reference and releases the one it replaces, so of several sessions
    // offered for one key the last stays.
    void Put(const std::string& key, SSL_SESSION* session) {
        std::lock_guard<std::mutex> l(lock);
        auto& slot = sessions[key];
        if (slot)
            SSL_SESSION_free(slot);
        slot = session;
    }
    // Leaves a null entry under the key rather than erasing it, which is why Get also tests the
    // stored pointer.
    void Drop(const std::string& key) { Put(key, nullptr); }
    // A new reference, or none.
    SSL_SESSION* Get(const std::string& key) {
        std::lock_guard<std::mutex> l(lock);
        auto it = sessions.find(key);
        if (it == sessions.end() || !it->second)
            return nullptr;
        // Counted up under the lock, since a Put or Clear on another thread could otherwise free
        // the session before the caller uses it. The caller must free this reference.
        SSL_SESSION_up_ref(it->second);
        return it->second;
    }
};
SessionCache& Sessions() {
    static SessionCache cache;
    return cache;
}

// OpenSSL hands over each session the server offers for resumption (a ticket, in TLS 1.3
// after the handshake); the cache keeps the reference.
int OnNewSession(SSL* ssl, SSL_SESSION* session) {
    // The app data is the address of the layer's m_sessionKey, set in Connect. Returning 1 tells
    // OpenSSL that the reference was taken over; returning 0 leaves it with OpenSSL.
    const auto* key = static_cast<const std::string*>(SSL_get_app_data(ssl));
    if (!key || key->empty() || !SSL_SESSION_is_resumable(session))
        return 0;
    Sessions().Put(*key, session);
    return 1;
}

// Caller holds the lock. Rebuilds the cache when the setting changed.
bool RefreshTrust(TrustCache& c, QString* warning) {
    const QString extra = GetSettingString(kOptions, QStringLiteral("ExtraCAFile"));
    // A failed load is remembered too: with the same setting the next call returns false from the
    // null store without reading the file again, until the setting changes or ResetContextCache
    // runs.
    if (c.valid && c.extraFile == extra)
        return c.store != nullptr;
    // Sessions made under the old setting must go, as a resumed handshake does not send the
    // certificate chain again. This takes the session lock while the trust lock is held, so code
    // holding the session lock must not ask for the trust lock.
    Sessions().Clear();
    if (c.ctx)
        SSL_CTX_free(c.ctx);
    if (c.store)
        X509_STORE_free(c.store);
    c.ctx = nullptr;
    c.store = X509_STORE_new();
    c.extraFile = extra;
    c.valid = true;
    if (!c.store)
        return false;
    if (X509_STORE_set_default_paths(c.store) != 1 && warning)
        *warning = QStringLiteral("the system's CA store could not be loaded");
    if (!extra.isEmpty()) {
        const QByteArray path = QFile::encodeName(extra);
        if (X509_STORE_load_file(c.store, path.constData()) != 1) {
            // A configured file that cannot be read is a set-up failure, not a silent fallback.
            X509_STORE_free(c.store);
            c.store = nullptr;
            if (warning)
                *warning = QStringLiteral("cannot load the CA file %1").arg(extra);
        }
    }
    // Loading may leave entries in the thread's OpenSSL error queue, where a later SSL_get_error
    // or ERR_peek_last_error would take them for a connection's error.
    ERR_clear_error();
    return c.store != nullptr;
}

// One client context for the own socket, over the shared trust store.
SSL_CTX* SharedClientContext(QString* warning) {
    TrustCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.lock);
    if (!RefreshTrust(c, warning))
        return nullptr;
    if (!c.ctx) {
        c.ctx = SSL_CTX_new(TLS_client_method());
        if (!c.ctx)
            return nullptr;
        SSL_CTX_set_min_proto_version(c.ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
        // With the internal store off, new sessions reach only OnNewSession, and Connect picks one
        // by host and port.
        SSL_CTX_set_session_cache_mode(c.ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(c.ctx, OnNewSession);
        // The set1 form takes a reference of its own, so the cache and the context each release
        // theirs.
        SSL_CTX_set1_cert_store(c.ctx, c.store);
    }
    SSL_CTX_up_ref(c.ctx);
    return c.ctx;
}
} // namespace

X509_STORE* AcquireTrustStore(QString* warning) {
    TrustCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.lock);
    if (!RefreshTrust(c, warning))
        return nullptr;
    // The count is raised before the lock is released, so a reload on another thread cannot free
    // the store between the return and its use.
    X509_STORE_up_ref(c.store);
    return c.store;
}

CAsyncSslSocketLayer::CAsyncSslSocketLayer() = default;

CAsyncSslSocketLayer::~CAsyncSslSocketLayer() {
    FreeSsl();
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

// Open connections keep running on their own references; only later lookups see the emptied cache.
// The session lock is released again before the trust lock is taken.
void CAsyncSslSocketLayer::ResetContextCache() {
    Sessions().Clear();
    TrustCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.lock);
    if (c.ctx)
        SSL_CTX_free(c.ctx);
    if (c.store)
        X509_STORE_free(c.store);
    c.ctx = nullptr;
    c.store = nullptr;
    c.extraFile.clear();
    c.valid = false;
}

// Reads m_established and m_closeError to decide about the session, so callers must free first and
// reset those flags afterwards. The BIO pointers are only borrowed from the SSL object and become
// invalid with it.
void CAsyncSslSocketLayer::FreeSsl() {
    // A connection that ended without a broken record keeps its session good for resumption
    // (OpenSSL discards the session of a connection freed without a shutdown).
    if (m_ssl && m_established && m_closeError == 0)
        SSL_set_shutdown(m_ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    if (m_ssl)
        SSL_free(m_ssl); // frees both BIOs
    m_ssl = nullptr;
    m_netIn = m_netOut = nullptr;
}

bool CAsyncSslSocketLayer::InitSSLConnection(bool clientMode) {
    FreeSsl();
    // Assumed failed until the last step, so that each early return leaves the flag set; OnConnect
    // then reports the failure once the connection is up.
    m_initFailed = true;
    m_handshaking = m_established = m_aborted = m_peerClosed = m_closeDelivered = m_wantSendUp = false;
    m_closeError = 0;
    m_certificateFailure.clear();
    m_resumed = false;
    m_plain.clear();
    m_pending.clear();
    if (!clientMode)
        return false;
    // Taken once and kept until the destructor; a further call on the same layer reuses this
    // context.
    if (!m_ctx) {
        QString warning;
        m_ctx = SharedClientContext(&warning);
        if (!warning.isEmpty()) {
            const QByteArray text = warning.toUtf8();
            DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_VERBOSE_WARNING,
                            reinterpret_cast<intptr_t>(text.constData()));
        }
        if (!m_ctx)
            return false;
    }
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl)
        return false;
    m_netIn = BIO_new(BIO_s_mem());
    m_netOut = BIO_new(BIO_s_mem());
    // Until SSL_set_bio runs the BIOs belong to this method, so it has to free whichever was
    // created. After that call the SSL object owns both.
    if (!m_netIn || !m_netOut) {
        if (m_netIn)
            BIO_free(m_netIn);
        if (m_netOut)
            BIO_free(m_netOut);
        m_netIn = m_netOut = nullptr;
        FreeSsl();
        return false;
    }
    SSL_set_bio(m_ssl, m_netIn, m_netOut);
    SSL_set_connect_state(m_ssl);
    m_initFailed = false;
    return true;
}

bool CAsyncSslSocketLayer::Connect(const QString& host, unsigned port) {
    m_host = host;
    // For example "example.org:443". OpenSSL holds a pointer to this member, not a copy, so it
    // must live as long as m_ssl; the destructor body frees the SSL object before the members go.
    m_sessionKey = QStringLiteral("%1:%2").arg(host).arg(port).toStdString();
    // Without an SSL object the connection is still made, and OnConnect reports the failed set-up
    // instead of starting a handshake.
    if (m_ssl) {
        SSL_set_app_data(m_ssl, &m_sessionKey);
        // A session has to be set before the handshake starts. SSL_set_session takes its own
        // reference, so the one from Get is released here.
        if (SSL_SESSION* session = Sessions().Get(m_sessionKey)) {
            SSL_set_session(m_ssl, session);
            SSL_SESSION_free(session);
        }
        // The certificate must name the address or the host. An address is given by its bytes,
        // so that every form of literal the kit connects to is checked; a host whose identity
        // cannot be set is not connected to, as nothing would check the peer.
        const QByteArray name = host.toUtf8();
        uint32_t v4 = 0;
        uint8_t v6[16] = {};
        bool identity = false;
        if (ParseIPv4Literal(host, &v4)) {
            // Most significant byte first, the order a certificate stores an address in:
            // 0xC0000201 gives 192, 0, 2, 1.
            const unsigned char bytes[4] = {uchar(v4 >> 24), uchar(v4 >> 16), uchar(v4 >> 8), uchar(v4)};
            identity = X509_VERIFY_PARAM_set1_ip(SSL_get0_param(m_ssl), bytes, sizeof bytes) == 1;
        } else if (ParseIPv6Literal(host, v6)) {
            identity = X509_VERIFY_PARAM_set1_ip(SSL_get0_param(m_ssl), v6, sizeof v6) == 1;
        } else {
            // The server name extension carries DNS names only, so it is sent in this branch and
            // not for address literals. It lets the server choose a certificate; SSL_set1_host is
            // what makes verification compare the name.
            SSL_set_tlsext_host_name(m_ssl, name.constData());
            identity = SSL_set1_host(m_ssl, name.constData()) == 1;
        }
        if (!identity) {
            CAsyncSocketEx::SetLastError(KIT_EINVAL);
            return false;
        }
    }
    SetLayerState(LAYER_CONNECTING);
    return ConnectNext(host, port);
}

void CAsyncSslSocketLayer::OnConnect(int error) {
    if (error != 0) {
        TriggerEvent(FD_CONNECT, error);
        return;
    }
    if (m_initFailed || !m_ssl) {
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_FAILURE, SSLLAYER_FAILURE_INITSSL);
        Abort();
        return;
    }
    m_handshaking = true;
    DoHandshake();
}

// Called again for each batch of bytes until the handshake ends one way or the other.
void CAsyncSslSocketLayer::DoHandshake() {
    if (!m_handshaking || !m_ssl)
        return;
    ERR_clear_error();
    const int r = SSL_do_handshake(m_ssl);
    // Flushed before the result is looked at, because bytes can be waiting in either case: the
    // client's last handshake message on success, an alert for the peer on failure.
    FlushNetwork();
    if (r == 1) {
        m_handshaking = false;
        m_established = true;
        m_resumed = SSL_session_reused(m_ssl) == 1;
        // Kept in a local variable because the callback gets a bare pointer into it; a receiver
        // that needs the text later must copy it.
        const QByteArray info = QStringLiteral("%1 connection established with %2, cipher %3%4")
                                    .arg(QString::fromLatin1(SSL_get_version(m_ssl)), m_host,
                                         QString::fromLatin1(SSL_get_cipher_name(m_ssl)),
                                         m_resumed ? QStringLiteral(", session resumed") : QString())
                                    .toUtf8();
        SetLayerState(LAYER_CONNECTED);
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_VERBOSE_INFO,
                        reinterpret_cast<intptr_t>(info.constData()));
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_INFO, SSLLAYER_INFO_ESTABLISHED);
        if (m_aborted)
            return;
        // Application data may have come with the last handshake bytes.
        DecryptAll();
        // A Send during the handshake was refused with KIT_EWOULDBLOCK, so its caller waits for a
        // write event that the network has no further reason to raise.
        if (m_wantSendUp) {
            m_wantSendUp = false;
            PostEvent(FD_WRITE, 0);
        }
        return;
    }
    const int e = SSL_get_error(m_ssl, r);
    // Normally this just means more bytes are needed, and the next OnReceive continues. Once the
    // peer has closed, none will come and waiting would never end.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (m_peerClosed)
            HandshakeFailed();
        return;
    }
    HandshakeFailed();
}

void CAsyncSslSocketLayer::HandshakeFailed() {
    m_handshaking = false;
    // The session may be what the server refused, so the next attempt to this host and port starts
    // with a full handshake.
    Sessions().Drop(m_sessionKey);
    const long verify = m_ssl ? SSL_get_verify_result(m_ssl) : X509_V_OK;
    if (verify != X509_V_OK) {
        m_certificateFailure = QString::fromLatin1(X509_verify_cert_error_string(verify));
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            m_certificateFailure =
                QStringLiteral("the certificate is not for %1 (%2)").arg(m_host, m_certificateFailure);
        const QByteArray text = QStringLiteral("certificate of %1 rejected: %2")
                                    .arg(m_host, QString::fromLatin1(X509_verify_cert_error_string(verify)))
                                    .toUtf8();
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_VERBOSE_WARNING,
                        reinterpret_cast<intptr_t>(text.constData()));
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_FAILURE, SSLLAYER_FAILURE_VERIFYCERT);
    } else {
        char buf[256] = "";
        // DoHandshake empties the queue before each step, so an entry found here belongs to the
        // failed step. No entry means that the peer closed midway.
        const unsigned long err = ERR_peek_last_error();
        if (err)
            ERR_error_string_n(err, buf, sizeof buf);
        const QByteArray text = QStringLiteral("TLS handshake with %1 failed: %2")
                                    .arg(m_host, err ? QString::fromLatin1(buf) : QStringLiteral("connection closed"))
                                    .toUtf8();
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_VERBOSE_WARNING,
                        reinterpret_cast<intptr_t>(text.constData()));
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSLLAYER_FAILURE, SSLLAYER_FAILURE_ESTABLISH);
    }
    ERR_clear_error();
    Abort();
}

// The first call wins. From here on OnReceive, OnSend and OnClose return early, so the owner
// learns of the end from the state report and not from FD_CLOSE.
void CAsyncSslSocketLayer::Abort() {
    if (m_aborted)
        return;
    m_aborted = true;
    m_handshaking = false;
    m_established = false;
    SetLayerState(LAYER_ABORTED);
}

// Reads until the layer below has nothing left. KIT_EWOULDBLOCK means only "empty for now"; a
// return of 0 or another error marks the peer as closed, and bytes already read are still
// processed by the caller.
void CAsyncSslSocketLayer::PullFromNetwork() {
    char buf[16384];
    for (;;) {
        const int n = ReceiveNext(buf, sizeof buf);
        if (n > 0) {
            if (m_netIn)
                BIO_write(m_netIn, buf, n);
            continue;
        }
        if (n == 0 || CAsyncSocketEx::GetLastError() != KIT_EWOULDBLOCK)
            m_peerClosed = true;
        return;
    }
}

void CAsyncSslSocketLayer::DecryptAll() {
    if (!m_ssl || !m_established)
        return;
    char buf[16384];
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(m_ssl, buf, sizeof buf);
        if (n > 0) {
            m_plain.append(buf, n);
            continue;
        }
        const int e = SSL_get_error(m_ssl, n);
        // The peer's close_notify: an orderly end, so m_closeError stays as it is.
        if (e == SSL_ERROR_ZERO_RETURN)
            m_peerClosed = true;
        else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            // A broken record: nothing after it can be trusted.
            m_peerClosed = true;
            m_closeError = KIT_ECONNABORTED;
        }
        break;
    }
    // SSL_read may itself produce output, such as an alert or a TLS 1.3 key update reply. After
    // that, waiting text goes up before a close: while m_plain holds data the close is held back,
    // and Receive posts it after the last byte.
    FlushNetwork();
    if (!m_plain.isEmpty())
        TriggerEvent(FD_READ, 0);
    else if (m_peerClosed)
        DeliverCloseUp(m_closeError);
}

void CAsyncSslSocketLayer::FlushNetwork() {
    if (m_netOut) {
        char buf[16384];
        int n;
        while ((n = BIO_read(m_netOut, buf, sizeof buf)) > 0)
            m_pending.append(buf, n);
    }
    // The network may take only a part: of 20000 bytes with 15000 taken, 5000 stay at the front
    // for the next round, which keeps the records in order.
    while (!m_pending.isEmpty()) {
        const int n = SendNext(m_pending.constData(), int(m_pending.size()));
        if (n < 0)
            return; // the rest goes at the next write event (an error shows as a close)
        m_pending.remove(0, n);
    }
}

// The peer's end can be noticed in DecryptAll, in OnClose and in Receive; m_closeDelivered makes
// sure that the layer above hears of it once.
void CAsyncSslSocketLayer::DeliverCloseUp(int error) {
    if (m_closeDelivered)
        return;
    m_closeDelivered = true;
    SetLayerState(LAYER_CLOSED);
    TriggerEvent(FD_CLOSE, error);
}

void CAsyncSslSocketLayer::OnReceive(int error) {
    if (m_aborted)
        return;
    if (error != 0) {
        TriggerEvent(FD_READ, error);
        return;
    }
    // Bytes have to be in m_netIn before OpenSSL is called. When the handshake completes here,
    // DoHandshake decrypts what came along with it, hence the else.
    PullFromNetwork();
    if (m_handshaking)
        DoHandshake();
    else if (m_established)
        DecryptAll();
}

void CAsyncSslSocketLayer::OnSend(int error) {
    if (m_aborted)
        return;
    FlushNetwork();
    // A write event goes up only if Send refused data earlier and the backlog is below the limit
    // again; others merely served the flush. An error is passed on in any case.
    if (error != 0 || (m_wantSendUp && m_established && m_pending.size() < kMaxPendingOut)) {
        m_wantSendUp = false;
        TriggerEvent(FD_WRITE, error);
    }
}

// While handshaking, a close counts as a failed handshake. Otherwise, with no error, the remaining
// records are decrypted first, so text that arrived just before the close still reaches the
// reader.
void CAsyncSslSocketLayer::OnClose(int error) {
    m_peerClosed = true;
    if (m_aborted)
        return;
    if (m_handshaking) {
        HandshakeFailed();
        return;
    }
    if (error != 0) {
        DeliverCloseUp(error);
        return;
    }
    m_closeError = 0;
    DecryptAll();
    if (m_plain.isEmpty())
        DeliverCloseUp(0);
}

int CAsyncSslSocketLayer::Send(const void* buf, int len) {
    // KIT_ECONNABORTED is final, while KIT_EWOULDBLOCK promises a write event once the handshake
    // is done.
    if (!m_established) {
        if (m_aborted || m_initFailed) {
            CAsyncSocketEx::SetLastError(KIT_ECONNABORTED);
            return -1;
        }
        m_wantSendUp = true;
        CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
        return -1;
    }
    // The limit is tested before encrypting, so one call can go past it: with 262143 bytes
    // pending, a Send of 10000 is still taken whole and the next one is refused.
    if (m_pending.size() >= kMaxPendingOut) {
        m_wantSendUp = true;
        CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
        return -1;
    }
    // SSL_write reports an error for zero bytes, which the test below would turn into a broken
    // connection.
    if (len <= 0)
        return 0;
    ERR_clear_error();
    const int n = SSL_write(m_ssl, buf, len);
    if (n <= 0) {
        CAsyncSocketEx::SetLastError(KIT_ECONNABORTED);
        return -1;
    }
    // The result counts plain text accepted, not bytes sent: a part may still wait in m_pending,
    // and the caller must not send it again.
    FlushNetwork();
    return n;
}

int CAsyncSslSocketLayer::Receive(void* buf, int len) {
    // Decrypted text is served before the abort and close states are looked at, so nothing
    // received earlier is lost to them.
    if (!m_plain.isEmpty()) {
        const int n = std::min<int>(len, int(m_plain.size()));
        memcpy(buf, m_plain.constData(), size_t(n));
        m_plain.remove(0, n);
        // The network raises no event for text already decrypted, so the reader is called again
        // from here. With 10000 bytes waiting and a 4096-byte buffer, the calls return 4096, 4096
        // and 1808; the first two post FD_READ, and the last posts FD_CLOSE if the peer has
        // closed. Posting avoids entering the reader's handler from inside its own Receive call.
        if (!m_plain.isEmpty())
            PostEvent(FD_READ, 0);
        else if (m_peerClosed && !m_closeDelivered) {
            m_closeDelivered = true;
            PostEvent(FD_CLOSE, m_closeError);
        }
        return n;
    }
    if (m_aborted) {
        CAsyncSocketEx::SetLastError(KIT_ECONNABORTED);
        return -1;
    }
    if (m_peerClosed && m_established)
        return 0;
    CAsyncSocketEx::SetLastError(m_established ? KIT_EWOULDBLOCK : KIT_ENOTCONN);
    return -1;
}

void CAsyncSslSocketLayer::Close() {
    // SSL_shutdown only writes close_notify into m_netOut, so it needs the flush to leave. The
    // peer's answer is not awaited, and what the network does not take at once is dropped with
    // m_pending below.
    if (m_ssl && m_established && !m_peerClosed) {
        SSL_shutdown(m_ssl);
        FlushNetwork();
    }
    // Must come before m_established is cleared, or FreeSsl would not mark the connection as shut
    // down and its session would be lost for resumption.
    FreeSsl();
    m_handshaking = m_established = false;
    m_plain.clear();
    m_pending.clear();
    CAsyncSocketExLayer::Close();
}
