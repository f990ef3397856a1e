/*
 * Runs a scriptable HTTP or HTTPS server on loopback that records what it receives and answers as
 * told, broken answers included. AcceptLoop gives each accepted socket a thread running Serve,
 * which wraps it in a CConnection and calls ServeOne per request, with WaitForNextRequest in
 * between while the connection is kept alive. The test's thread and the connection threads share
 * the behaviours, the request list and the release flag under m_lock; the counters and the stop
 * flag are atomic. Start calls Stop first, which joins the threads before it closes the listening
 * socket and frees the TLS context.
 */
#include "ServiceDouble.h"
#include "PeerUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>

namespace {
const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// One accepted connection, plain or TLS.
class CConnection {
public:
    CConnection(int fd, SSL_CTX* ctx) : m_fd(fd) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Ten seconds bound each blocking receive or send, the TLS handshake's included, so a
        // silent client cannot hold up the join in Stop for good.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (ctx) {
            m_ssl = SSL_new(ctx);
            SSL_set_fd(m_ssl, fd);
            m_ok = SSL_accept(m_ssl) == 1;
            ERR_clear_error();
        }
    }
    ~CConnection() {
        if (m_ssl) {
            // SSL_shutdown must not follow a failed handshake. SSL_free leaves the descriptor
            // open, because SSL_set_fd does not hand over its ownership, so it is closed
            // separately below.
            if (m_ok)
                SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::shutdown(m_fd, SHUT_WR);
        ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    int Fd() const { return m_fd; }
    // poll cannot see bytes that OpenSSL has already taken from the socket and decrypted, so
    // WaitForNextRequest asks here first.
    bool Buffered() const { return m_ssl && SSL_pending(m_ssl) > 0; }
    bool Resumed() const { return m_ssl && m_ok && SSL_session_reused(m_ssl) == 1; }
    int Read(char* buf, int len) {
        if (m_ssl)
            return SSL_read(m_ssl, buf, len);
        return int(::recv(m_fd, buf, size_t(len), 0));
    }
    bool Write(const QByteArray& bytes) {
        if (bytes.isEmpty())
            return true;
        if (m_ssl)
            return SSL_write(m_ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
    bool m_ok = true;
};

namespace {
// Headers, then the body its Content-Length announces; false when the peer went away first.
bool ReadRequest(CConnection& c, ReceivedRequest* r) {
    QByteArray in;
    // Each round parses the head afresh from everything read so far, until head and body are
    // whole. With the blank line at offset 120 and a Content-Length of 30, that takes 120 + 4 + 30
    // = 154 bytes. Without a Content-Length the body counts as empty. Bytes beyond the request are
    // not carried over, so a client has to wait for the answer before sending its next request.
    for (;;) {
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end >= 0) {
            qint64 length = 0;
            const QList<QByteArray> lines = in.left(end).split('\n');
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                r->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r->method = first.value(0);
            r->target = first.value(1);
            if (in.size() >= end + 4 + length) {
                r->raw = in.left(end + 4 + length);
                r->body = in.mid(end + 4, length);
                return true;
            }
            // The body is still incomplete: the next round appends the same headers again, which
            // would otherwise double them.
            r->headers.clear();
        }
        char buf[8192];
        const int n = c.Read(buf, sizeof buf);
        if (n <= 0)
            return false;
        in.append(buf, n);
    }
}

// The size line is hexadecimal: 26 bytes of data are announced as 1a. Empty data would yield the
// terminating chunk, so the pieces passed in must not be empty.
QByteArray Chunk(const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; }
} // namespace

// The first match wins, ignoring case. An empty result can mean a missing or an empty header;
// HasHeader tells them apart.
QByteArray ReceivedRequest::Header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool ReceivedRequest::HasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

CServiceDouble::~CServiceDouble() { Stop(); }

void CServiceDouble::QueueBehaviours(const std::vector<ServiceBehaviour>& behaviours) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queued.insert(m_queued.end(), behaviours.begin(), behaviours.end());
}

// Replaces the standing behaviour only; queued ones still go first. Clearing m_released makes
// neverAnswer hold requests again after an earlier Release.
void CServiceDouble::SetBehaviour(const ServiceBehaviour& behaviour) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_behaviour = behaviour;
    m_released = false;
}

void CServiceDouble::Release() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
    }
    m_wake.notify_all();
}

std::vector<ReceivedRequest> CServiceDouble::Requests() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

int CServiceDouble::RequestCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_requests.size());
}

bool CServiceDouble::Start(bool https, const QString& certFile, const QString& keyFile) {
    Stop();
    // OpenSSL writes to the socket with write(): a client that has gone must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    m_error.clear();
    if (https) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_use_certificate_chain_file(m_ctx, certFile.toLocal8Bit().constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ctx, keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1) {
            m_error = QStringLiteral("the HTTPS double cannot load %1").arg(certFile);
            Stop();
            return false;
        }
    }
    m_listen = ListenOnLoopback(64, &m_port);
    if (m_listen < 0) {
        m_error = QStringLiteral("the service double cannot listen on loopback");
        Stop();
        return false;
    }
    // Stop, called above, left this set; it must be false before the thread starts, or AcceptLoop
    // would end at once.
    m_stop = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters: the accept thread is joined first, so that no new entry reaches m_connections
// while the others are joined, and the context is freed when no connection uses it any more.
// Notifying m_wake lets requests held by neverAnswer end. It may be called when nothing runs, as
// Start does.
void CServiceDouble::Stop() {
    m_stop = true;
    m_wake.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& t : m_connections)
        if (t.joinable())
            t.join();
    m_connections.clear();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
    if (m_ctx)
        SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
}

void CServiceDouble::AcceptLoop() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The short timeout lets the loop notice m_stop within about 50 ms when no client
        // connects.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_accepted;
        std::lock_guard<std::mutex> lock(m_lock);
        m_connections.emplace_back([this, fd] { Serve(fd); });
    }
}

// A connection notes the generation when it begins; WaitForNextRequest sees the change and ends
// it. One that is busy finishes its answer first, and later connections start with the new number.
void CServiceDouble::DropConnections() { ++m_dropGeneration; }

bool CServiceDouble::WaitForNextRequest(CConnection& c, unsigned generation) {
    const auto start = std::chrono::steady_clock::now();
    while (!m_stop && m_dropGeneration.load() == generation &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (c.Buffered())
            return true;
        pollfd p{c.Fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

void CServiceDouble::Serve(int fd) {
    CConnection c(fd, m_ctx);
    if (!c.Ok())
        return;
    if (c.Resumed())
        ++m_resumed;
    const unsigned generation = m_dropGeneration.load();
    for (bool first = true;; first = false) {
        if (!first && !WaitForNextRequest(c, generation))
            return;
        if (!ServeOne(c))
            return;
    }
}

bool CServiceDouble::ServeOne(CConnection& c) {
    ReceivedRequest request;
    if (!ReadRequest(c, &request))
        return false;
    request.arrived = std::chrono::steady_clock::now();
    ServiceBehaviour b;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded before any answer goes out, so a test whose client has its answer finds the
        // request in Requests().
        m_requests.push_back(request);
        if (!m_queued.empty()) {
            b = m_queued.front();
            m_queued.pop_front();
        } else {
            b = m_behaviour;
        }
    }
    if (b.neverAnswer) {
        ++m_waiting;
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [this] { return m_released || m_stop.load(); });
        --m_waiting;
        return false;
    }
    if (b.scripted) {
        for (const RawPiece& piece : b.script) {
            if (piece.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
            if (!c.Write(piece.bytes))
                return false;
        }
        return false;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(b.status) + ' ' + Reason(b.status) + "\r\n";
    if (!b.contentType.isEmpty())
        head += "Content-Type: " + b.contentType + "\r\n";
    if (!b.setCookie.isEmpty())
        head += "Set-Cookie: " + b.setCookie + "\r\n";
    head += b.extraHeaders;
    if (!b.keepAlive)
        head += "Connection: close\r\n";
    if (b.chunked)
        head += "Transfer-Encoding: chunked\r\n\r\n";
    else
        head += "Content-Length: " + QByteArray::number(b.body.size()) + "\r\n\r\n";

    QList<QByteArray> parts;
    const int pieces = std::max(1, b.pieces);
    // Rounded up, so that no more than the wanted number of pieces results: 10 bytes in 3 pieces
    // give a size of 4, hence 4, 4 and 2 bytes. A body shorter than the number of pieces goes out
    // byte by byte.
    const qsizetype size = (b.body.size() + pieces - 1) / pieces;
    for (qsizetype at = 0; at < b.body.size(); at += std::max<qsizetype>(1, size))
        parts.append(b.body.mid(at, std::max<qsizetype>(1, size)));
    if (b.cutShort && !b.chunked) {
        // Half the body, then the connection closes.
        parts = {b.body.left(b.body.size() / 2)};
    }
    // Output is held back until a further piece follows, so the head travels with the first piece
    // and the final chunk with the last. An empty body has no pieces and leaves the loop unused.
    QByteArray out = head;
    for (int i = 0; i < parts.size(); ++i) {
        out += b.chunked ? Chunk(parts[i]) : parts[i];
        if (i + 1 < parts.size()) {
            if (!c.Write(out))
                return false;
            out.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (b.chunked && !b.cutShort)
        out += "0\r\n\r\n";
    return c.Write(out) && b.keepAlive && !b.cutShort;
}
