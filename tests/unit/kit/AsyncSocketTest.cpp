#include <gtest/gtest.h>

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "kit/AsyncSocketEx.h"
#include "kit/IpAddress.h"

namespace {

// A listening socket on 127.0.0.1 (plain POSIX, so that the peer owes nothing to the code under test).
class CListener {
public:
    explicit CListener(int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~CListener() { ::close(m_fd); }
    unsigned Port() const { return m_port; }
    // Blocks until a client connects.
    int Accept() { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
    unsigned m_port = 0;
};

// A port nothing listens on: bound once, then released.
unsigned ClosedPort() {
    CListener probe;
    return probe.Port();
}

struct Event {
    long event;
    int error;
    bool operator==(const Event& o) const { return event == o.event && error == o.error; }
};

// Records every event; a hook runs after an event is recorded (it may delete the socket).
class CRecorder : public CAsyncSocketEx {
public:
    std::vector<Event> events;
    QByteArray received;
    // Not owned: a hook may delete the socket.
    const std::function<void(long event)>* hook = nullptr;

    bool Has(long event) const {
        for (const Event& e : events)
            if (e.event == event)
                return true;
        return false;
    }

protected:
    void OnConnect(int error) override { Record(FD_CONNECT, error); }
    void OnSend(int error) override { Record(FD_WRITE, error); }
    void OnClose(int error) override { Record(FD_CLOSE, error); }
    void OnReceive(int error) override {
        char buf[1000];
        int n;
        while ((n = Receive(buf, sizeof buf)) > 0)
            received.append(buf, n);
        Record(FD_READ, error);
    }

private:
    void Record(long event, int error) {
        events.push_back({event, error});
        if (hook)
            (*hook)(event);
    }
};

// A name no resolver knows, different for each use (no earlier answer can be reused).
QString UnknownName() {
    static int n = 0;
    return QStringLiteral("kit-test-%1-%2.invalid").arg(getpid()).arg(++n);
}

void Settle(int ms) {
    WaitUntil([] { return false; }, ms);
}

// What a connect reports, for hosts that are literals, names, or neither; and for a port
// that nobody listens on. Each connect reports exactly one connect event.
TEST(KitSocket, ConnectOutcomes) {
    CListener open;
    const unsigned closed = ClosedPort();
    struct Case {
        QString host;
        unsigned port;
        int error;
    } cases[] = {
        {"127.0.0.1", open.Port(), 0},
        {"localhost", open.Port(), 0},
        {"127.1", open.Port(), 0}, // the short literal form
        {"127.0.0.1", closed, KIT_ECONNREFUSED},
        {"localhost", closed, KIT_ECONNREFUSED},
        {UnknownName(), open.Port(), KIT_HOST_NOT_FOUND},
        {"", open.Port(), KIT_HOST_NOT_FOUND},
        {"::1", open.Port(), KIT_HOST_NOT_FOUND}, // IPv4 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1:%2").arg(c.host).arg(c.port)));
        CRecorder socket;
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect(c.host, c.port));
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), KIT_EWOULDBLOCK);
        ASSERT_TRUE(WaitUntil([&] { return socket.Has(FD_CONNECT); }, 20000));
        // The kernel completes the handshake before the accept.
        const int peer = c.error == 0 ? open.Accept() : -1;
        Settle(100);
        ASSERT_EQ(socket.events.size(), 1u);
        EXPECT_EQ(socket.events[0], (Event{FD_CONNECT, c.error}));
        EXPECT_EQ(socket.IsIdleAndOpen(), c.error == 0);
        if (peer >= 0)
            ::close(peer);
    }
}

// The peer ends the connection: after whatever it sent (all of it received), one close event
// without an error; a reset counts as a close too.
TEST(KitSocket, PeerClose) {
    struct Case {
        const char* name;
        QByteArray data;
        bool reset;
    } cases[] = {
        {"at once", {}, false},
        {"after data", QByteArray(100000, 'x') + "end", false},
        {"reset", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListener listener;
        CRecorder socket;
        ASSERT_TRUE(socket.Create());
        socket.Connect("127.0.0.1", listener.Port());
        const int peer = listener.Accept();
        if (!c.data.isEmpty()) {
            ASSERT_EQ(::send(peer, c.data.constData(), size_t(c.data.size()), 0), c.data.size());
        }
        if (c.reset) {
            // Reset after the connect is reported (a reset before it fails the connect).
            ASSERT_TRUE(WaitUntil([&] { return socket.Has(FD_CONNECT); }, 10000));
            const linger l{1, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(peer);
        ASSERT_TRUE(WaitUntil([&] { return socket.Has(FD_CLOSE); }, 10000));
        Settle(100);
        EXPECT_EQ(socket.events.front(), (Event{FD_CONNECT, 0}));
        EXPECT_EQ(socket.events.back(), (Event{FD_CLOSE, 0}));
        int closes = 0;
        for (const Event& e : socket.events)
            closes += e.event == FD_CLOSE;
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(socket.received, c.data);
        char byte;
        EXPECT_EQ(socket.Receive(&byte, 1), 0);
        EXPECT_EQ(socket.Send("x", 1), -1);
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), KIT_ECONNRESET);
        EXPECT_FALSE(socket.IsIdleAndOpen());
    }
}

// Far more than the socket buffers hold, to a peer that reads only later: sends wait for
// room (the kit's queue and the kernel's both fill up), each wait ends with a send event,
// and the peer gets every byte in order.
TEST(KitSocket, LargeWriteArrivesIntact) {
    CListener listener(16 * 1024);
    QByteArray data(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + i / 4096) & 0xff);

    CRecorder socket;
    ASSERT_TRUE(socket.Create());
    socket.Connect("127.0.0.1", listener.Port());
    const int peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return socket.Has(FD_CONNECT); }, 10000));

    QByteArray got;
    std::atomic<bool> peerDone{false};
    std::thread reader([&] {
        usleep(300 * 1000); // let the buffers fill first
        char buf[65536];
        while (got.size() < data.size()) {
            const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        peerDone = true;
    });

    qsizetype sent = 0;
    int waits = 0;
    const auto pump = [&] {
        while (sent < data.size()) {
            const int n = socket.Send(data.constData() + sent, int(std::min<qsizetype>(data.size() - sent, 100000)));
            if (n < 0) {
                EXPECT_EQ(CAsyncSocketEx::GetLastError(), KIT_EWOULDBLOCK);
                ++waits;
                return;
            }
            sent += n;
        }
    };
    const std::function<void(long)> hook = [&](long event) {
        if (event == FD_WRITE)
            pump();
    };
    socket.hook = &hook;
    pump();
    EXPECT_TRUE(WaitUntil([&] { return peerDone.load(); }, 30000));
    reader.join();
    ::close(peer);
    EXPECT_EQ(sent, data.size());
    EXPECT_GT(waits, 1);
    int writes = 0;
    for (const Event& e : socket.events)
        writes += e == Event{FD_WRITE, 0};
    // One send event for each send that waited (and one more when the last was taken in part).
    EXPECT_GE(writes, waits);
    EXPECT_LE(writes, waits + 1);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

// "localhost" spelled differently each time (the resolver ignores case; no earlier answer is reused).
QString LocalName() {
    static unsigned n = 0;
    QString name = QStringLiteral("localhost");
    const unsigned bits = ++n;
    for (int i = 0; i < name.size(); ++i)
        if (bits & (1u << i))
            name[i] = name[i].toUpper();
    return name;
}

// A close or the socket's end while the name is still being looked up: nothing is reported
// afterwards, and a look-up given up is never taken for a later connect of the same socket.
TEST(KitSocket, CloseWhileLookingUp) {
    CListener listener;
    {
        CRecorder socket;
        ASSERT_TRUE(socket.Create());
        socket.Connect(LocalName(), listener.Port());
        socket.Close();
        Settle(300);
        EXPECT_TRUE(socket.events.empty());
        // The first name resolves, the second does not: only the second may be answered.
        ASSERT_TRUE(socket.Create());
        socket.Connect(LocalName(), listener.Port());
        socket.Close();
        ASSERT_TRUE(socket.Create());
        socket.Connect(UnknownName(), listener.Port());
        ASSERT_TRUE(WaitUntil([&] { return socket.Has(FD_CONNECT); }, 20000));
        Settle(300);
        ASSERT_EQ(socket.events.size(), 1u);
        EXPECT_EQ(socket.events[0], (Event{FD_CONNECT, KIT_HOST_NOT_FOUND}));
    }
    for (int i = 0; i < 6; ++i) {
        auto* socket = new CRecorder;
        socket->Create();
        socket->Connect(i % 2 ? UnknownName() : LocalName(), listener.Port());
        delete socket;
    }
    Settle(300);
}

// The socket deleted by its owner from inside each kind of report (the notifier, the timer
// or the posted event that delivered it must not touch it afterwards).
TEST(KitSocket, DeletedFromItsOwnEvent) {
    CListener listener;
    const unsigned closed = ClosedPort();
    struct Case {
        const char* name;
        QString host;
        bool open;
        long deleteOn;
    } cases[] = {
        {"refused", "127.0.0.1", false, FD_CONNECT}, {"refused after a look-up", "localhost", false, FD_CONNECT},
        {"host not found", "", false, FD_CONNECT},   {"connected", "127.0.0.1", true, FD_CONNECT},
        {"received", "127.0.0.1", true, FD_READ},    {"closed by the peer", "127.0.0.1", true, FD_CLOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* socket = new CRecorder;
        bool deleted = false;
        const std::function<void(long)> hook = [&, socket](long event) {
            if (event == c.deleteOn) {
                deleted = true;
                delete socket;
            }
        };
        socket->hook = &hook;
        socket->Create();
        socket->Connect(c.host, c.open ? listener.Port() : closed);
        int peer = -1;
        if (c.open) {
            peer = listener.Accept();
            ::send(peer, "hello", 5, 0);
            if (c.deleteOn == FD_CLOSE)
                ::shutdown(peer, SHUT_WR);
        }
        EXPECT_TRUE(WaitUntil([&] { return deleted; }, 10000));
        if (!deleted)
            delete socket;
        Settle(100);
        if (peer >= 0)
            ::close(peer);
    }
}

// Address literals as the kit reads them, row by row the same as QHostAddress.
TEST(KitIpAddress, LiteralsReadAsQHostAddressDoes) {
    struct Case {
        const char* text;
        const char* v4; // dotted form, or null when not an IPv4 literal
        bool v6;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", false},
        {" 10.1.2.3 ", "10.1.2.3", false},
        {"127.1", "127.0.0.1", false},
        {"10.1.258", "10.1.1.2", false},
        {"2130706433", "127.0.0.1", false},
        {"0x7f.0.0.1", "127.0.0.1", false},
        {"010.0.0.1", "8.0.0.1", false},
        {"255.255.255.255", "255.255.255.255", false},
        {"256.0.0.1", nullptr, false},
        {"1.2.3.4.", nullptr, false},
        {"1.2.3.4.5", nullptr, false},
        {"1.2.3.4 x", nullptr, false},
        {"1..2.3", nullptr, false},
        {"08.1.1.1", nullptr, false},
        {"example.com", nullptr, false},
        {"", nullptr, false},
        {"::1", nullptr, true},
        {"fe80::1%eth0", nullptr, true},
        {"::ffff:1.2.3.4", nullptr, true},
        {"2001:db8::8:800:200c:417a", nullptr, true},
        {"1:2", nullptr, false},
        {"[::1]", nullptr, false},
        {"::1::", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        QHostAddress qt;
        const bool qtParsed = qt.setAddress(text);
        uint32_t v4 = 0;
        uint8_t v6[16] = {};
        const bool isV4 = ParseIPv4Literal(text, &v4);
        const bool isV6 = ParseIPv6Literal(text, v6);
        EXPECT_EQ(isV4, c.v4 != nullptr);
        EXPECT_EQ(isV6, c.v6);
        EXPECT_EQ(IsIpLiteral(text), isV4 || isV6);
        EXPECT_EQ(qtParsed, isV4 || isV6);
        EXPECT_EQ(isV4, qtParsed && qt.protocol() == QAbstractSocket::IPv4Protocol);
        if (isV4) {
            EXPECT_EQ(IPv4Text(v4), QString::fromLatin1(c.v4));
            EXPECT_EQ(v4, qt.toIPv4Address());
        }
        if (isV6) {
            const Q_IPV6ADDR bytes = qt.toIPv6Address();
            EXPECT_EQ(memcmp(v6, bytes.c, 16), 0);
        }
    }
}

} // namespace
