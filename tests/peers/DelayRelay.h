#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// A TCP relay on a free loopback port that stands for a distant network: every chunk is
// delivered one one-way delay after it was read, in both directions, and a new connection
// carries nothing until one round trip after it was accepted (the TCP handshake).
class CDelayRelay {
public:
    CDelayRelay() = default;
    ~CDelayRelay();
    CDelayRelay(const CDelayRelay&) = delete;
    CDelayRelay& operator=(const CDelayRelay&) = delete;

    // Relays to 127.0.0.1:targetPort; false when it cannot listen.
    bool Start(int targetPort, int oneWayDelayMs);
    void Stop();
    int Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }

private:
    struct Link;
    void AcceptLoop();
    void Pump(std::shared_ptr<Link> link, int from, int to, bool holdFirst);

    int m_listen = -1;
    int m_port = 0;
    int m_target = 0;
    int m_delayMs = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::list<std::thread> m_threads;
};
