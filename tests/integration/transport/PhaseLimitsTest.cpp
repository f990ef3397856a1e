// Which limit ends which phase: making the connection (proxy and TLS
// included) is limited by `SendTimeout` alone, never by `ReceiveTimeout`.
// The failure text names the limit either way, so these cases time it.
#include "core/DebugLog.h"
#include "peers/PeerUtil.h"
#include "transport/ExchangeLimits.h"

#include "TransportFixture.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

TEST_F(TransportTest, TheConnectPhaseEndsAtTheSendTimeoutOnBothPaths) {
    CSilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    struct Path {
        const char* name;
        Mode mode;
    };
    // The own socket waits for a SOCKS 5 proxy that never answers its greeting;
    // libcurl for a TLS handshake the peer never answers.
    const Path paths[] = {{"own socket, silent SOCKS 5 proxy", Mode::Socks5},
                          {"libcurl, silent TLS peer", Mode::Direct}};
    struct Limits {
        int send, receive;
    };
    const Limits cases[] = {{300, 20000}, {2500, 200}};
    SetSettingInt(kOptions, "ExchangeTimeout", 40000);
    for (const Path& path : paths) {
        for (const Limits& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ", SendTimeout " + std::to_string(c.send) + ", ReceiveTimeout " +
                         std::to_string(c.receive));
            SetSettingInt(kOptions, "SendTimeout", c.send);
            SetSettingInt(kOptions, "ReceiveTimeout", c.receive);
            if (path.mode == Mode::Socks5)
                Configure(Mode::Socks5, true, FreeLoopbackPort(), Loopback(silent.Port()));
            else
                Configure(Mode::Direct, true, silent.Port());
            const ExchangeResult r = Exchange(nullptr, 35000);
            ExpectTransportFailure(r);
            const QString text = CExchangeLimits::FromSettings().ConnectTimeoutText();
            EXPECT_EQ(r.errorText, path.mode == Mode::Socks5 ? text + "\n" : text);
            // Qt may fire a coarse timer up to 5% early.
            EXPECT_GE(r.elapsedMs, c.send * 9 / 10);
            EXPECT_LT(r.elapsedMs, c.send + 5000);
        }
    }
}

} // namespace
