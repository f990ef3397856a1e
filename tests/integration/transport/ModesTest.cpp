/*
 * Runs exchanges that must succeed over each route: direct, HTTP proxy, system settings, SOCKS 4
 * and SOCKS 5, with proxy logins where they apply. Each step writes its route with Configure, runs
 * Exchange and passes the result to ExpectSuccess. Where success alone would not prove the route,
 * the tests also look at the recorded status codes and at the requests the service received.
 */
#include "TransportFixture.h"

namespace {

// A successful exchange: exactly one completion, success, no failure sound, nothing left busy.
void ExpectSuccess(const ExchangeResult& r) {
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.errorText, "Success");
    EXPECT_FALSE(r.failureSound);
    EXPECT_EQ(r.busyAfter, 0);
}

class Modes : public TransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Modes, DirectAndHttpProxyAndSystemSettings) {
    const bool https = GetParam();
    StartService(https);
    CTinyproxy proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Error().toStdString();
    CTinyproxy authProxy;
    ASSERT_TRUE(authProxy.Start("alice", "s3cret")) << authProxy.Error().toStdString();

    Configure(Mode::Direct, https, m_service.Port());
    ExpectSuccess(Exchange());

    Configure(Mode::HttpProxy, https, m_service.Port(), QStringLiteral("127.0.0.1:%1").arg(proxy.Port()));
    ExpectSuccess(Exchange());

    // Basic authentication on the first attempt: the proxy never says 407.
    Configure(Mode::HttpProxy, https, m_service.Port(), QStringLiteral("localhost:%1").arg(authProxy.Port()), "alice",
              "s3cret");
    ExpectSuccess(Exchange());
    // One 200 for each of the three exchanges so far. A challenge to the third would have left a
    // 407 in the list.
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "200 200 200");

    Configure(Mode::System, https, m_service.Port(), QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port()));
    const int before = m_service.RequestCount();
    ExpectSuccess(Exchange());
    EXPECT_EQ(m_service.RequestCount(), before + 1);
    // With plain HTTP tinyproxy forwards the request itself and adds a Via header. With HTTPS it
    // only tunnels encrypted bytes, so the service must see no such header.
    EXPECT_EQ(m_service.Requests().back().Header("Via").contains("tinyproxy"), !https)
        << "the system settings did not lead through the proxy";
    // A dead proxy in the environment is used too (and fails).
    Configure(Mode::System, https, m_service.Port(), QStringLiteral("http://127.0.0.1:%1").arg(FreeLoopbackPort()));
    const ExchangeResult dead = Exchange();
    EXPECT_FALSE(dead.ok);
    EXPECT_TRUE(dead.failureSound);
    // The count has not moved, so the failed exchange did not go round the dead proxy to the
    // running service.
    EXPECT_EQ(m_service.RequestCount(), before + 1);
}

TEST_P(Modes, SocksProxies) {
    const bool https = GetParam();
    StartService(https);
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    CMicrosocks micro;
    ASSERT_TRUE(micro.Start("bob", "pw")) << micro.Error().toStdString();

    Configure(Mode::Socks4, https, m_service.Port(), QStringLiteral("127.0.0.1:%1").arg(dante.Port()));
    ExpectSuccess(Exchange());
    // SOCKS 4 knows no password; proxy credentials do not get in its way.
    Configure(Mode::Socks4, https, m_service.Port(), QStringLiteral("localhost:%1").arg(dante.Port()), "bob", "pw");
    ExpectSuccess(Exchange());

    // Dante is used without a login and microsocks, below, with one, so both ways of opening a
    // SOCKS 5 session are covered.
    Configure(Mode::Socks5, https, m_service.Port(), QStringLiteral("127.0.0.1:%1").arg(dante.Port()));
    ExpectSuccess(Exchange());

    Configure(Mode::Socks5, https, m_service.Port(), QStringLiteral("localhost:%1").arg(micro.Port()), "bob", "pw");
    ExpectSuccess(Exchange());
}

INSTANTIATE_TEST_SUITE_P(Transport, Modes, ::testing::Values(false, true),
                         [](const auto& caseInfo) { return caseInfo.param ? "https" : "http"; });

} // namespace
