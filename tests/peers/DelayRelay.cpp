/*
 * Passes TCP connections on to a loopback port and adds latency on the way. The accept thread
 * pairs each client with a new connection to the target and starts two Pump threads, one per
 * direction. Each Pump stamps the chunks it reads with a due time, and its own writer thread sends
 * them in order when that time comes. Stop raises m_stop, which the polling loops look at between
 * waits of at most 20 ms, and joins the threads.
 */
#include "DelayRelay.h"
#include "PeerUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
} // namespace

// Both Pump threads share one Link, so the two sockets stay open while either direction still uses
// them and are closed when the last holder lets go.
struct CDelayRelay::Link {
    int client = -1;
    int server = -1;
    Clock::time_point accepted;
    std::atomic<int> open{2};
    ~Link() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

CDelayRelay::~CDelayRelay() { Stop(); }

bool CDelayRelay::Start(int targetPort, int oneWayDelayMs) {
    Stop();
    m_target = targetPort;
    m_delayMs = oneWayDelayMs;
    m_listen = ListenOnLoopback(64, &m_port);
    if (m_listen < 0)
        return false;
    m_stop = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CDelayRelay::Stop() {
    m_stop = true;
    // The accept thread is the one that adds to m_threads, so it must end before the swap below
    // can take them all.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

void CDelayRelay::AcceptLoop() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        auto link = std::make_shared<Link>();
        link->client = client;
        link->accepted = Clock::now();
        link->server = ConnectLoopback(m_target);
        // Dropping the link here closes the client's socket too, and the attempt is not counted.
        if (link->server < 0)
            continue;
        NoDelay(link->client);
        NoDelay(link->server);
        ++m_connections;
        std::lock_guard<std::mutex> lock(m_lock);
        m_threads.emplace_back([this, link] { Pump(link, link->client, link->server, true); });
        m_threads.emplace_back([this, link] { Pump(link, link->server, link->client, false); });
    }
}

// Reads from `from` and writes to `to` one delay later; a writer thread keeps the order.
void CDelayRelay::Pump(std::shared_ptr<Link> link, int from, int to, bool holdFirst) {
    struct Item {
        Clock::time_point due;
        std::string bytes; // empty: the end of the stream
    };
    std::deque<Item> queue;
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    const auto delay = std::chrono::milliseconds(m_delayMs);
    // The client's first bytes leave after its SYN and the SYN-ACK have crossed.
    const Clock::time_point earliest = holdFirst ? link->accepted + 2 * delay : Clock::time_point();

    std::thread writer([&] {
        for (;;) {
            std::unique_lock<std::mutex> l(lock);
            wake.wait(l, [&] { return !queue.empty() || done; });
            if (queue.empty())
                return;
            Item item = queue.front();
            l.unlock();
            // The lock is free during the sleep, so the reader can keep stamping new chunks and
            // their delays overlap instead of adding up.
            std::this_thread::sleep_until(item.due);
            l.lock();
            queue.pop_front();
            l.unlock();
            if (item.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            size_t at = 0;
            while (at < item.bytes.size()) {
                // send may take only part of a chunk, hence the loop. MSG_NOSIGNAL turns a closed
                // peer into an error return instead of a SIGPIPE.
                const ssize_t n = ::send(to, item.bytes.data() + at, item.bytes.size() - at, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                at += size_t(n);
            }
        }
    });
    char buf[16384];
    for (;;) {
        pollfd p{from, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (m_stop)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        std::lock_guard<std::mutex> l(lock);
        // With a delay of 50 ms and a client accepted at 0, earliest is 100: bytes read at 5 are
        // due at max(55, 150) = 150, bytes read at 120 at 170. From the server, earliest is the
        // clock's epoch, so the read time plus the delay decides.
        const Clock::time_point due = std::max(Clock::now() + delay, earliest + delay);
        // An end of stream or a read error is queued as an empty item, so it too arrives late and
        // behind the data read before it.
        queue.push_back({due, n > 0 ? std::string(buf, size_t(n)) : std::string()});
        wake.notify_one();
        if (n <= 0)
            break;
    }
    {
        std::lock_guard<std::mutex> l(lock);
        if (m_stop)
            queue.clear();
        done = true;
    }
    wake.notify_one();
    writer.join();
}
