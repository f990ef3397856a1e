#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

#include "peers/TransportHarness.h"
#include "resources/Strings.h"
#include "transport/ServerSocket.h"

namespace {

// A scripted SOCKS 5 peer on the event loop: each step waits for `expect` more bytes, then answers.
struct Step {
    int expect;
    QByteArray reply;
    bool close = false; // closes the connection instead of answering
};

class CScriptedProxy : public QObject {
public:
    explicit CScriptedProxy(std::vector<Step> steps) : m_steps(std::move(steps)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer = m_server.nextPendingConnection();
            connect(m_peer, &QTcpSocket::readyRead, this, [this] {
                m_in += m_peer->readAll();
                while (m_step < m_steps.size() && m_in.size() >= m_used + m_steps[m_step].expect) {
                    m_used += m_steps[m_step].expect;
                    if (m_steps[m_step].close)
                        m_peer->disconnectFromHost();
                    else
                        m_peer->write(m_steps[m_step].reply);
                    ++m_step;
                }
            });
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    QByteArray Received() const { return m_in; }

private:
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    qsizetype m_used = 0;
    QByteArray m_in;
};

class Socks5Layer : public ::testing::Test {
protected:
    // Connects through the scripted proxy; returns whether the connect step succeeded.
    bool ConnectThrough(CScriptedProxy& proxy, CServerSocket& socket, bool logon) {
        const bool set = logon ? socket.proxyLayer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", proxy.Port(), "user", "pw")
                               : socket.proxyLayer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", proxy.Port());
        EXPECT_TRUE(set);
        EXPECT_TRUE(socket.AddLayer(&socket.proxyLayer));
        EXPECT_TRUE(socket.Create());
        CCallerOwner owner;
        EXPECT_TRUE(socket.Connect(CAsyncAction::Create(&owner, 3), "service.example", 8080));
        EXPECT_TRUE(owner.Wait(5000));
        EXPECT_EQ(owner.completions.load(), 1);
        return owner.ok;
    }
    CTestMainWindow window;
};

const QByteArray kRequestToService =
    QByteArray("\x05\x01\x00\x03\x0f", 5) + "service.example" + QByteArray("\x1f\x90", 2);

TEST_F(Socks5Layer, ProxyReportsBecomeResultLines) {
    struct Case {
        const char* name;
        bool logon;
        std::vector<Step> steps;
        QString result;
    };
    const Case cases[] = {
        {"no offered method accepted",
         true,
         {{4, QByteArray("\x05\xff", 2)}},
         LoadString(IDS_PROXY_AUTH_TYPE_UNKNOWN) + "\n"},
        {"log-on wanted, none given",
         false,
         {{3, QByteArray("\x05\xff", 2)}},
         LoadString(IDS_PROXY_AUTH_NOT_GIVEN) + "\n"},
        {"user name and password refused",
         true,
         {{4, QByteArray("\x05\x02", 2)}, {9, QByteArray("\x01\x01", 2)}},
         LoadString(IDS_PROXY_AUTH_FAILED) + "\n"},
        {"not a SOCKS 5 proxy", false, {{3, QByteArray("\x04\x00", 2)}}, LoadString(IDS_PROXY_UNKNOWN_ERROR) + "\n"},
        {"request refused",
         false,
         {{3, QByteArray("\x05\x00", 2)},
          {int(kRequestToService.size()), QByteArray("\x05\x05\x00\x01\0\0\0\0\0\0", 10)}},
         LoadString(IDS_PROXY_REQUEST_FAILED) + "\nconnection refused\n"},
        {"proxy closes during the negotiation",
         false,
         {{3, QByteArray(), true}},
         LoadString(IDS_PROXY_REQUEST_FAILED) + "\nconnection closed by the proxy\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedProxy proxy(c.steps);
        QString result;
        CServerSocket socket(&result);
        EXPECT_FALSE(ConnectThrough(proxy, socket, c.logon));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(socket.State(), 0);
    }
}

TEST_F(Socks5Layer, NegotiatesAndKeepsDataThatFollowsTheReply) {
    const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\nok";
    CScriptedProxy proxy(
        {{4, QByteArray("\x05\x02", 2)},
         {9, QByteArray("\x01\x00", 2)},
         {int(kRequestToService.size()), QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10) + response}});
    QString result;
    CServerSocket socket(&result);
    ASSERT_TRUE(ConnectThrough(proxy, socket, true));
    EXPECT_EQ(proxy.Received(),
              QByteArray("\x05\x02\x00\x02", 4) + QByteArray("\x01\x04user\x02pw", 9) + kRequestToService);
    CCallerOwner owner;
    QByteArray body;
    ASSERT_TRUE(socket.Read(CAsyncAction::Create(&owner, 5), &body));
    ASSERT_TRUE(owner.Wait(5000));
    EXPECT_TRUE(owner.ok);
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(result, "");
}

TEST_F(Socks5Layer, RefusesWhatRfc1929CannotCarry) {
    CAsyncProxySocketLayer layer;
    EXPECT_FALSE(layer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", 1080, QString(256, 'u'), "pw"));
    EXPECT_FALSE(layer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", 1080, "user", QString(256, 'p')));
    EXPECT_FALSE(layer.SetProxy(PROXYTYPE_SOCKS4, "127.0.0.1", 1080));
    EXPECT_TRUE(layer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", 1080, QString(255, 'u'), QString(255, 'p')));
}

TEST_F(Socks5Layer, ProxyDownAndRefusedConnect) {
    QString result;
    CServerSocket socket(&result);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    socket.proxyLayer.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", closed);
    socket.AddLayer(&socket.proxyLayer);
    socket.Create();
    CCallerOwner owner;
    ASSERT_TRUE(socket.Connect(CAsyncAction::Create(&owner, 3), "service.example", 80));
    ASSERT_TRUE(owner.Wait(5000));
    EXPECT_FALSE(owner.ok);
    EXPECT_EQ(result, LoadString(IDS_PROXY_NO_CONNECTION) + "\n");
    // A second connect on a socket that is not idle is refused and keeps no action.
    CServerSocket busy(&result);
    busy.Create();
    CCallerOwner other;
    CAsyncAction* a = CAsyncAction::Create(&other, 3);
    ASSERT_TRUE(busy.Connect(a, "127.0.0.1", closed));
    EXPECT_FALSE(busy.Connect(a, "127.0.0.1", closed));
    ASSERT_TRUE(other.Wait(5000));
    EXPECT_EQ(other.completions.load(), 1);
}

} // namespace
