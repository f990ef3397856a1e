#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CTestCertificates;
namespace httplib {
class Server;
}

// What the service double answers, and how it misbehaves.
struct ServiceBehaviour {
    int status = 200;
    QByteArray contentType = "text/xml";
    QByteArray body = "<sms><authentication status=\"0\"/></sms>";
    bool chunked = false;        // chunked transfer coding instead of Content-Length
    int pieces = 1;              // the body is written in this many writes, with short pauses between
    bool cutShort = false;       // Content-Length of the whole body, but only half is sent before closing
    bool neverAnswer = false;    // reads the request and waits until released or stopped
    QByteArray setCookie;        // a Set-Cookie header when not empty
};

// One request as the double received it.
struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// The service double: the protocol's POST endpoint on cpp-httplib, over HTTP or HTTPS,
// on a free loopback port, served from a thread of its own.
class CServiceDouble {
public:
    CServiceDouble();
    ~CServiceDouble();
    // certs: with HTTPS, which certificate pair to present.
    bool Start(bool https = false, const QString& certFile = QString(), const QString& keyFile = QString());
    void Stop();
    int Port() const { return m_port; }
    QString Error() const { return m_error; }

    void SetBehaviour(const ServiceBehaviour& behaviour);
    // Lets a request held by neverAnswer go (it is answered with a 503).
    void Release();
    std::vector<ReceivedRequest> Requests() const;
    int RequestCount() const;
    // Requests currently held by neverAnswer.
    int Waiting() const { return m_waiting.load(); }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    QString m_error;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
    bool m_stopping = false;
    std::atomic<int> m_waiting{0};
    ServiceBehaviour m_behaviour;
    std::vector<ReceivedRequest> m_requests;
};

// A plain TCP double for what an HTTP library will not do: after reading one request it
// writes the scripted pieces as they are (each after its pause) and closes the connection.
class CRawServiceDouble {
public:
    struct Piece {
        QByteArray bytes;
        int pauseMs = 0;
    };
    ~CRawServiceDouble();
    bool Start(std::vector<Piece> script);
    void Stop();
    int Port() const { return m_port; }
    QString Error() const { return m_error; }
    // The raw bytes of every request received (headers and body).
    QList<QByteArray> Requests() const;

private:
    void Serve();
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<Piece> m_script;
    QString m_error;
    mutable std::mutex m_lock;
    QList<QByteArray> m_requests;
};
