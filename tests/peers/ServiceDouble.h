#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

// A piece of a scripted answer: the bytes go out as they are, after the pause.
struct RawPiece {
    QByteArray bytes;
    int pauseMs = 0;
};

// What the service double answers, and how it misbehaves.
struct ServiceBehaviour {
    int status = 200;
    QByteArray contentType = "text/xml"; // no header when empty
    QByteArray body = "<sms><authentication status=\"0\"/></sms>";
    bool chunked = false; // chunked transfer coding instead of Content-Length
    int pieces = 1; // the body goes out in this many writes with short pauses (chunks when chunked)
    bool cutShort = false; // sized: only half the body; chunked: no final chunk; then the connection closes
    bool neverAnswer = false; // reads the request and waits until released or stopped, then closes
    QByteArray setCookie; // a Set-Cookie header when not empty
    QByteArray extraHeaders; // further header lines, each ending with "\r\n"
    bool scripted = false; // send `script` instead of a response (nothing at all when it is empty), then close
    std::vector<RawPiece> script;
    bool keepAlive = false; // the connection stays open for further requests (no "Connection: close")
};

// One request as the double received it.
struct ReceivedRequest {
    QByteArray raw; // request line, headers and body as received
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::steady_clock::time_point arrived; // when the whole request had come
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// The service double: the protocol's POST endpoint over HTTP or HTTPS (OpenSSL) on a free
// loopback port. One request per connection unless the behaviour keeps connections alive;
// every connection is served by a thread of its own.
// Nagle's algorithm is off and headers go out with the first piece of the body.
class CServiceDouble {
public:
    CServiceDouble() = default;
    ~CServiceDouble();
    CServiceDouble(const CServiceDouble&) = delete;
    CServiceDouble& operator=(const CServiceDouble&) = delete;

    // With HTTPS, the certificate and key files to present.
    bool Start(bool https = false, const QString& certFile = QString(), const QString& keyFile = QString());
    void Stop();
    int Port() const { return m_port; }
    QString Error() const { return m_error; }

    void SetBehaviour(const ServiceBehaviour& behaviour);
    // Answers the next requests with these, one each, before the standing behaviour again.
    void QueueBehaviours(const std::vector<ServiceBehaviour>& behaviours);
    // Lets requests held by neverAnswer go.
    void Release();
    std::vector<ReceivedRequest> Requests() const;
    int RequestCount() const;
    // Closes every connection kept alive and idle, as a server ending idle connections does.
    void DropConnections();
    // Connections accepted so far.
    int ConnectionCount() const { return m_accepted.load(); }
    // HTTPS connections that resumed an earlier TLS session.
    int ResumedCount() const { return m_resumed.load(); }
    // Requests currently held by neverAnswer.
    int Waiting() const { return m_waiting.load(); }

private:
    void AcceptLoop();
    void Serve(int fd);
    // One request and its answer; false when the connection ends after it.
    bool ServeOne(class CConnection& c);
    // False when the connection should close (stop, drop, idle too long) before another request.
    bool WaitForNextRequest(class CConnection& c, unsigned generation);

    int m_listen = -1;
    int m_port = 0;
    SSL_CTX* m_ctx = nullptr;
    QString m_error;
    std::thread m_acceptThread;
    std::list<std::thread> m_connections;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_waiting{0};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_resumed{0};
    std::atomic<unsigned> m_dropGeneration{0};
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
    ServiceBehaviour m_behaviour;
    std::list<ServiceBehaviour> m_queued;
    std::vector<ReceivedRequest> m_requests;
};
