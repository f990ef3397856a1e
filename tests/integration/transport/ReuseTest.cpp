/*
 * Checks when a connection is kept for the next exchange, when it is replaced and when a request
 * must not be repeated. The tests follow one pattern: choose a path with Use, run an exchange to
 * establish a connection, disturb the service, the proxy or the settings, then run another. The
 * service's counts of connections and requests, compared before and after, tell reuse from
 * replacement and a single request from a repeated one.
 */
#include <thread>

#include "TransportFixture.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

// The two paths, each through a proxy a test can restart: the libcurl path through tinyproxy
// (an HTTP proxy), the own socket through microsocks or dante (SOCKS 5).
struct Path {
    const char* name;
    Mode mode;
    // Chooses dante instead of microsocks as the SOCKS 5 proxy; other modes ignore it.
    bool dante = false;
};
const Path kPaths[] = {{"libcurl via HTTP proxy", Mode::HttpProxy},
                       {"own socket via microsocks", Mode::Socks5},
                       {"own socket via dante", Mode::Socks5, true}};
const Path kDirectPaths[] = {{"libcurl direct", Mode::Direct}, {"own socket via SOCKS 5", Mode::Socks5}};

class Reuse : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        ASSERT_TRUE(m_tiny.Start()) << m_tiny.Error().toStdString();
        ASSERT_TRUE(m_socks.Start()) << m_socks.Error().toStdString();
        ASSERT_TRUE(m_dante.Start()) << m_dante.Error().toStdString();
        StartService(GetParam());
        // Reuse depends on the service keeping its side open. Tests that change the behaviour
        // start from a copy of this one, so keepAlive stays set.
        m_alive.keepAlive = true;
        m_service.SetBehaviour(m_alive);
    }
    // Points the client at the proxy belonging to the path. For a direct path the port picked here
    // is not used, as Configure gets an empty proxy.
    void Use(const Path& path) {
        const int proxy = path.mode == Mode::HttpProxy ? m_tiny.Port() : path.dante ? m_dante.Port() : m_socks.Port();
        Configure(path.mode, GetParam(), m_service.Port(), path.mode == Mode::Direct ? QString() : Loopback(proxy));
    }
    ServiceBehaviour m_alive;
    CTinyproxy m_tiny;
    CMicrosocks m_socks;
    CDanted m_dante;
};

TEST_P(Reuse, OneConnectionCarriesTheExchangesThatFollow) {
    for (const Path& path : kDirectPaths) {
        SCOPED_TRACE(path.name);
        Use(path);
        const int before = m_service.ConnectionCount();
        for (int i = 0; i < 3; ++i) {
            const ExchangeResult r = Exchange();
            EXPECT_TRUE(r.ok) << r.errorText.toStdString();
        }
        // Three exchanges may add only one connection. The difference is taken per path, because
        // the service counts on across both.
        EXPECT_EQ(m_service.ConnectionCount() - before, 1);
        // The request on a kept connection is the same request.
        const auto requests = m_service.Requests();
        ASSERT_GE(requests.size(), 3u);
        // Compares the first and third requests of this path byte for byte. After the second path
        // there are at least six requests, and the last and third from last are its own.
        EXPECT_EQ(requests[requests.size() - 1].raw, requests[requests.size() - 3].raw);
    }
}

TEST_P(Reuse, AConnectionClosedByTheServiceOrTheProxyIsReplaced) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Use(path);
        struct Step {
            const char* name;
            std::function<void()> close;
        };
        const Step steps[] = {
            {"service closed, event seen",
             [&] {
                 m_service.DropConnections();
                 PumpEvents(150);
             }},
            // The close is in the kernel but the event loop has not run yet.
            {"service closed, event not yet seen",
             [&] {
                 m_service.DropConnections();
                 // Sleeping, unlike PumpEvents, does not run the event loop, so the client still
                 // takes the connection for open when the next exchange starts.
                 std::this_thread::sleep_for(std::chrono::milliseconds(150));
             }},
            {"proxy restarted",
             [&] {
                 if (path.mode == Mode::HttpProxy) {
                     // The port is read before the stop and used again for the start, so the
                     // configured proxy address stays valid and only the connection is lost.
                     const int port = m_tiny.Port();
                     m_tiny.Stop();
                     ASSERT_TRUE(m_tiny.Start(QString(), QString(), port)) << m_tiny.Error().toStdString();
                 } else if (path.dante) {
                     const int port = m_dante.Port();
                     m_dante.Stop();
                     ASSERT_TRUE(m_dante.Start(false, port)) << m_dante.Error().toStdString();
                 } else {
                     const int port = m_socks.Port();
                     m_socks.Stop();
                     ASSERT_TRUE(m_socks.Start(QString(), QString(), port)) << m_socks.Error().toStdString();
                 }
             }},
        };
        // Opens the connection that the first step closes. The exchange after each step then
        // leaves a new one for the next step.
        ASSERT_TRUE(Exchange().ok);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.close();
            const int requests = m_service.RequestCount();
            const ExchangeResult r = Exchange();
            EXPECT_TRUE(r.ok) << r.errorText.toStdString();
            EXPECT_FALSE(r.failureSound);
            // The replacement has to be invisible: the exchange succeeds, and the service sees its
            // request exactly once.
            EXPECT_EQ(m_service.RequestCount(), requests + 1) << "the request went out twice";
        }
    }
}

TEST_P(Reuse, AConnectionDyingMidResponseIsNeverResent) {
    ServiceBehaviour dies = m_alive;
    dies.cutShort = true;
    for (const Path& path : kDirectPaths) {
        SCOPED_TRACE(path.name);
        m_service.SetBehaviour(m_alive);
        Use(path);
        ASSERT_TRUE(Exchange().ok);
        // Switched only after a good exchange, so that the answer breaks off on a kept connection
        // and not on a new one.
        m_service.SetBehaviour(dies);
        const int requests = m_service.RequestCount();
        const ExchangeResult r = Exchange();
        ExpectTransportFailure(r);
        EXPECT_EQ(m_service.RequestCount(), requests + 1) << "a request was sent again after its answer had begun";
        if (path.mode == Mode::Direct) {
            EXPECT_TRUE(MatchesFormat(r.errorText, 16)) << r.errorText.toStdString();
        } else {
            EXPECT_EQ(r.errorText, FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_DURING_ANSWER)) + "\n");
        }
        // The broken connection is not kept: the next exchange has a new one.
        m_service.SetBehaviour(m_alive);
        // Taken after the broken exchange, so the one connection added below belongs to the
        // exchange that follows it.
        const int connections = m_service.ConnectionCount();
        EXPECT_TRUE(Exchange().ok);
        EXPECT_EQ(m_service.ConnectionCount(), connections + 1);
    }
}

// The service took the request on the kept connection and closed it without a word: it may
// have acted on it, so the request is not sent again on a new connection.
TEST_P(Reuse, ARequestTheServiceMayHaveReceivedIsNeverResent) {
    ServiceBehaviour silentClose = m_alive;
    silentClose.scripted = true; // an empty script: the connection closes after the request
    for (const Path& path : kDirectPaths) {
        SCOPED_TRACE(path.name);
        m_service.SetBehaviour(m_alive);
        Use(path);
        ASSERT_TRUE(Exchange().ok);
        m_service.SetBehaviour(silentClose);
        const int requests = m_service.RequestCount();
        const ExchangeResult r = Exchange();
        ExpectTransportFailure(r);
        // Gives a late second attempt 100 ms to reach the service before the requests are counted.
        PumpEvents(100);
        EXPECT_EQ(m_service.RequestCount(), requests + 1) << "the request went out twice";
        if (path.mode == Mode::Direct) {
            EXPECT_EQ(r.errorText, FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_BEFORE_ANSWER)));
        } else {
            EXPECT_EQ(r.errorText, FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_BEFORE_ANSWER)) + "\n");
        }
    }
}

// A new connection after the service closed the kept one resumes the TLS session.
class ReuseTls : public Reuse {};

TEST_P(ReuseTls, ANewConnectionResumesTheTlsSession) {
    for (const Path& path : kDirectPaths) {
        SCOPED_TRACE(path.name);
        Use(path);
        ASSERT_TRUE(Exchange().ok);
        // Read after the first exchange, whose handshake may itself have resumed a session; only
        // the handshake after the drop is counted.
        const int resumed = m_service.ResumedCount();
        m_service.DropConnections();
        // Lets the client notice the close, so the next exchange begins with a new connection and
        // its handshake.
        PumpEvents(150);
        ASSERT_TRUE(Exchange().ok);
        EXPECT_EQ(m_service.ResumedCount(), resumed + 1);
    }
}

TEST_P(Reuse, ChangedConnectionOptionsDropTheKeptConnection) {
    // A second proxy of the same kind: switching to it changes the address and nothing else about
    // the route.
    CMicrosocks other;
    ASSERT_TRUE(other.Start()) << other.Error().toStdString();
    for (const Path& path : kDirectPaths) {
        SCOPED_TRACE(path.name);
        Use(path);
        ASSERT_TRUE(Exchange().ok);
        const int connections = m_service.ConnectionCount();
        if (path.mode == Mode::Direct) {
            // Credentials a direct connection does not use still make it a new connection.
            SetSettingInt(kOptions, "ProxyAuthentication", 1);
            SetSettingString(kOptions, "ProxyUsername", "carol");
        } else {
            // Written straight into the settings instead of through Use, so this option is the
            // only thing that changes between the exchanges.
            SetSettingString(kOptions, "SocksServer", Loopback(other.Port()));
        }
        EXPECT_TRUE(Exchange().ok);
        // The old connection still works at this point, so a new one can only come from the
        // changed options.
        EXPECT_EQ(m_service.ConnectionCount(), connections + 1);
        EXPECT_TRUE(Exchange().ok);
        EXPECT_EQ(m_service.ConnectionCount(), connections + 1) << "the new connection was not kept in turn";
    }
}

INSTANTIATE_TEST_SUITE_P(Transport, Reuse, ::testing::Values(false, true),
                         [](const auto& caseInfo) { return caseInfo.param ? "https" : "http"; });
// Instantiated with true alone, since there is no TLS session to resume over plain HTTP. The
// separate class is what allows a different set of values from Reuse.
INSTANTIATE_TEST_SUITE_P(Transport, ReuseTls, ::testing::Values(true), [](const auto&) { return "https"; });

} // namespace
