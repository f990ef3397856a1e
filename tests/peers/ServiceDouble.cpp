#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include "ServiceDouble.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "PeerUtil.h"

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

CServiceDouble::CServiceDouble() = default;

CServiceDouble::~CServiceDouble() {
    Stop();
}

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
    m_stopping = false;
    if (https) {
        auto ssl = std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData());
        if (!ssl->is_valid()) {
            m_error = QStringLiteral("the HTTPS double cannot load %1").arg(certFile);
            return false;
        }
        m_server = std::move(ssl);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    m_server->set_tcp_nodelay(true);
    m_server->set_read_timeout(10, 0);
    m_server->Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        ServiceBehaviour b;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ReceivedRequest r;
            r.method = QByteArray::fromStdString(req.method);
            r.path = QByteArray::fromStdString(req.path);
            for (const auto& h : req.headers)
                r.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
            r.body = QByteArray::fromStdString(req.body);
            m_requests.push_back(r);
            b = m_behaviour;
        }
        if (b.neverAnswer) {
            ++m_waiting;
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_released || m_stopping; });
            --m_waiting;
            res.status = 503;
            res.set_content("released", "text/plain");
            return;
        }
        res.status = b.status;
        if (!b.setCookie.isEmpty())
            res.set_header("Set-Cookie", b.setCookie.toStdString());
        const auto body = std::make_shared<std::string>(b.body.toStdString());
        const size_t pieces = size_t(std::max(1, b.pieces));
        const size_t pieceSize = std::max<size_t>(1, (body->size() + pieces - 1) / pieces);
        const std::string type = b.contentType.toStdString();
        if (b.chunked) {
            res.set_chunked_content_provider(type, [body, pieceSize, cut = b.cutShort](size_t offset, httplib::DataSink& sink) {
                if (offset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (cut && offset >= body->size() / 2)
                    return false;
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                const size_t n = std::min(pieceSize, body->size() - offset);
                sink.write(body->data() + offset, n);
                return true;
            });
        } else if (b.pieces > 1 || b.cutShort) {
            res.set_content_provider(body->size(), type,
                                     [body, pieceSize, cut = b.cutShort](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         if (cut && offset >= body->size() / 2)
                                             return false;
                                         size_t n = std::min(pieceSize, body->size() - offset);
                                         if (cut)
                                             n = std::min(n, body->size() / 2 - offset);
                                         sink.write(body->data() + offset, n);
                                         return true;
                                     });
        } else {
            res.set_content(*body, type);
        }
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_error = QStringLiteral("the service double cannot bind a loopback port");
        m_server.reset();
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    if (!WaitForPort(m_port, 10000)) {
        m_error = QStringLiteral("the service double does not listen");
        Stop();
        return false;
    }
    return true;
}

void CServiceDouble::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

// ---- raw double ----

CRawServiceDouble::~CRawServiceDouble() {
    Stop();
}

bool CRawServiceDouble::Start(std::vector<Piece> script) {
    Stop();
    m_script = std::move(script);
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        m_error = QStringLiteral("the raw double cannot listen");
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CRawServiceDouble::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

QList<QByteArray> CRawServiceDouble::Requests() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

void CRawServiceDouble::Serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Read one request: headers, then the body its Content-Length announces.
        QByteArray in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                qsizetype length = 0;
                const qsizetype at = in.toLower().indexOf("content-length:");
                if (at >= 0 && at < end)
                    length = in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                if (in.size() >= end + 4 + length)
                    break;
            }
            pollfd c{fd, POLLIN, 0};
            if (::poll(&c, 1, 50) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, qsizetype(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.append(in);
        }
        for (const Piece& piece : m_script) {
            if (piece.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
            if (!piece.bytes.isEmpty())
                ::send(fd, piece.bytes.constData(), size_t(piece.bytes.size()), MSG_NOSIGNAL);
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client see the data before the close.
        char drain[256];
        pollfd c{fd, POLLIN, 0};
        for (int i = 0; i < 20 && !m_stop && ::poll(&c, 1, 50) >= 0; ++i)
            if ((c.revents & POLLIN) && ::recv(fd, drain, sizeof drain, 0) <= 0)
                break;
        ::close(fd);
    }
}
