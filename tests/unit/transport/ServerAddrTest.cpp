#include <gtest/gtest.h>

#include "core/Settings.h"
#include "resources/Strings.h"
#include "transport/ConnectionSettings.h"
#include "transport/ServerAddr.h"

namespace {

// Connection settings held in fields, as the options page would answer them.
struct FixedSettings : CConnectionSettings {
    // The defaults describe a direct HTTPS connection with an explicit port, so a test changes
    // only what it is about, and 8443 turns up in each row that leaves server alone.
    int https = 1, windows = 0, proxyOn = 0, socksOn = 0, auth = 0, socksVersion = 5;
    QString server = "orvel.example:8443", proxy, socks, user, password;
    int UseHTTPS() override { return https; }
    int UseWindowsSettings() override { return windows; }
    int ProxyEnable() override { return proxyOn; }
    int SocksEnable() override { return socksOn; }
    int ProxyAuthentication() override { return auth; }
    int SocksVersion() override { return socksVersion; }
    QString GetServer() override { return server; }
    QString GetProxyServer() override { return proxy; }
    QString GetSocksServer() override { return socks; }
    QString GetProxyUsername() override { return user; }
    QString GetProxyPassword() override { return password; }
};

class ServerAddrTest : public ::testing::Test {
protected:
    void SetUp() override { ClearAllSettings(); }
    void TearDown() override { ClearAllSettings(); }
};

TEST_F(ServerAddrTest, SplittingHostAndPort) {
    struct Case {
        const char* text;
        int portBefore;
        const char* host;
        int port;
    };
    // A missing colon keeps the caller's port, but a colon without digits after it gives 0, not
    // the default. Digits count up to the first other character, so "12ab" gives 12 and "h:1:2"
    // gives 1. Brackets protect the colons of an IPv6 address and are stripped from the host.
    const Case cases[] = {
        {"orvel.example", 443, "orvel.example", 443},
        {"orvel.example:8080", 443, "orvel.example", 8080},
        {"orvel.example:", 80, "orvel.example", 0},
        {"orvel.example:abc", 80, "orvel.example", 0},
        {"orvel.example:12ab", 80, "orvel.example", 12},
        {"h:1:2", 80, "h", 1},
        {"", 80, "", 80},
        {"[::1]:8443", 443, "::1", 8443},
        {"[fe80::2]", 443, "fe80::2", 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString host;
        // The port goes in as the default and comes out as the result, so it must be set before
        // the call.
        int port = c.portBefore;
        CServerAddr::SplitHostPort(c.text, &host, &port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST_F(ServerAddrTest, HostHeaderNamesHostAndPortForNamesAndAddresses) {
    struct Case {
        const char* host;
        int port;
        const char* value;
    };
    // The port is written even when it is 443, and an IPv6 host gets back the brackets that
    // SplitHostPort removes.
    const Case cases[] = {
        {"orvel.example", 443, "orvel.example:443"},
        {"127.0.0.1", 8443, "127.0.0.1:8443"},
        {"::1", 8443, "[::1]:8443"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CServerAddr::HostHeader(c.host, c.port), c.value) << c.host;
}

TEST_F(ServerAddrTest, ModesAndPorts) {
    struct Case {
        const char* name;
        FixedSettings s;
        QString host;
        int port;
        QString proxy;
        bool system, socks5;
        QString proxyAddress;
        int proxyPort;
    };
    std::vector<Case> cases;
    {
        FixedSettings s;
        s.server = "orvel.example";
        cases.push_back({"https default port", s, "orvel.example", 443, "", false, false, "", 0});
        s.https = 0;
        cases.push_back({"http default port", s, "orvel.example", 80, "", false, false, "", 0});
        s.server = "orvel.example:8443";
        cases.push_back({"explicit port wins", s, "orvel.example", 8443, "", false, false, "", 0});
    }
    {
        FixedSettings s;
        s.windows = 1;
        s.proxyOn = 1;
        s.proxy = "unresolvable.invalid:3128";
        cases.push_back({"system settings win and resolve nothing", s, "orvel.example", 8443, "", true, false, "", 0});
    }
    {
        FixedSettings s;
        s.proxyOn = 1;
        s.proxy = "127.0.0.1:3128";
        s.socksOn = 1;
        s.socks = "10.9.9.9:1080";
        cases.push_back({"HTTP proxy wins over SOCKS", s, "orvel.example", 8443, "127.0.0.1:3128", false, false,
                         "127.0.0.1", 3128});
    }
    {
        FixedSettings s;
        s.socksOn = 1;
        s.socks = "127.0.0.1";
        cases.push_back(
            {"SOCKS 5 default port", s, "orvel.example", 8443, "127.0.0.1", false, true, "127.0.0.1", 1080});
        s.socks = "127.0.0.1:9050";
        cases.push_back(
            {"SOCKS 5 own port", s, "orvel.example", 8443, "127.0.0.1:9050", false, true, "127.0.0.1", 9050});
        s.socksVersion = 4;
        s.socks = "localhost:1081";
        cases.push_back({"SOCKS 4 goes to libcurl", s, "orvel.example", 8443, "socks=localhost:1081", false, false,
                         "127.0.0.1", 1081});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServerAddr a;
        ASSERT_TRUE(a.Init(&c.s)) << a.errorText.toStdString();
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.proxy, c.proxy);
        EXPECT_EQ(a.useSystemSettings, c.system);
        EXPECT_EQ(a.useSocks5, c.socks5);
        EXPECT_EQ(a.proxyAddress, c.proxyAddress);
        EXPECT_EQ(a.proxyPort, c.proxyPort);
    }
}

TEST_F(ServerAddrTest, UnresolvableProxyFailsWithItsName) {
    for (int socks = 0; socks < 2; ++socks) {
        FixedSettings s;
        (socks ? s.socksOn : s.proxyOn) = 1;
        (socks ? s.socks : s.proxy) = "no-such-host.invalid:8080";
        CServerAddr a;
        EXPECT_FALSE(a.Init(&s));
        EXPECT_EQ(a.errorText, FormatString(IDS_PROXY_NOT_RESOLVED, "no-such-host.invalid"));
    }
}

TEST_F(ServerAddrTest, ResolvingNames) {
    CServerAddr a;
    QStringList list;
    ASSERT_TRUE(a.ResolveHosts("192.0.2.7", &list));
    EXPECT_EQ(list, QStringList{"192.0.2.7"});
    ASSERT_TRUE(a.ResolveHosts("localhost", &list));
    EXPECT_TRUE(list.contains("127.0.0.1"));
    for (const QString& address : list)
        EXPECT_TRUE(CServerAddr::IsDottedIPv4(address)) << address.toStdString();
    // The list still holds the localhost addresses here, so the empty check shows that a failed
    // lookup clears it.
    EXPECT_FALSE(a.ResolveHosts("no-such-host.invalid", &list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(a.ResolveHosts("", &list));

    SetSettingInt(kOptions, "FakeComms", 1);
    ASSERT_TRUE(a.ResolveHosts("no-such-host.invalid", &list));
    EXPECT_EQ(list, QStringList{"1.2.3.4"});
    ASSERT_TRUE(a.ResolveHosts("10.1.1.1", &list));
    EXPECT_EQ(list, QStringList{"10.1.1.1"});
}

TEST_F(ServerAddrTest, StoredSettingsDefaults) {
    CStoredConnectionSettings s;
    EXPECT_EQ(s.UseHTTPS(), 1);
    EXPECT_EQ(s.SocksVersion(), 5);
    EXPECT_EQ(s.GetServer(), kDefaultOrvelServer);
    // An empty stored server counts as unset and gives the default again. The same object sees
    // each change, so it reads the settings at every call.
    SetSettingString(kOptions, "OrvelServer", "");
    EXPECT_EQ(s.GetServer(), kDefaultOrvelServer);
    SetSettingString(kOptions, "OrvelServer", "sms.example:81");
    EXPECT_EQ(s.GetServer(), "sms.example:81");
    SetProxyPassword("p@ss");
    EXPECT_EQ(s.GetProxyPassword(), "p@ss");
    // With no other object installed, the main settings answer from the stored values.
    EXPECT_EQ(MainConnectionSettings()->GetServer(), "sms.example:81");
    FixedSettings page;
    SetMainConnectionSettings(&page);
    EXPECT_EQ(MainConnectionSettings()->GetServer(), "orvel.example:8443");
    // page is a local variable, so it must be uninstalled before the test returns, or later users
    // of the main settings would reach a destroyed object.
    SetMainConnectionSettings(nullptr);
}

} // namespace
