/*
 * Gives each transport test a fresh client and a local service to talk to. SetUp clears the
 * settings, catches message boxes and sounds, and trusts the test CA; the test then starts a
 * service and hands its port to Configure. Exchange sends one request and gathers the outcome in
 * an ExchangeResult, which ExpectTransportFailure can check. TearDown removes the hooks, settings
 * and proxy variables again.
 */
#include "TransportFixture.h"

#include "kit/AsyncSslSocketLayer.h"

CTestCertificates* TransportTest::s_certs = nullptr;

const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Direct: return "direct";
    case Mode::System: return "system settings";
    case Mode::HttpProxy: return "HTTP proxy";
    case Mode::Socks4: return "SOCKS 4";
    case Mode::Socks5: return "SOCKS 5";
    }
    return "?";
}

void TransportTest::SetUpTestSuite() {
    s_certs = new CTestCertificates;
    if (!s_certs->Generate())
        ADD_FAILURE() << s_certs->Error().toStdString();
}

void TransportTest::TearDownTestSuite() {
    delete s_certs;
    s_certs = nullptr;
}

void TransportTest::SetUp() {
    ClearAllSettings();
    // An inherited proxy variable could redirect libcurl, and a no_proxy entry could send it past
    // the proxy a test means to use.
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    m_window = std::make_unique<CTestMainWindow>();
    SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
        m_announcements.append(text);
        return IDOK;
    });
    CSound::SetPlayer(&m_sounds);
    // Trust the test CA on top of the system's store.
    SetSettingString(kOptions, "ExtraCAFile", s_certs->caFile);
    CAsyncSslSocketLayer::ResetContextCache();
    m_server = std::make_unique<CServer>();
}

void TransportTest::TearDown() {
    m_service.Stop();
    m_server.reset();
    PumpEvents(20);
    // The recorder is a member of this fixture and the message box hook captures this, so both are
    // unhooked before the object goes away.
    CSound::SetPlayer(nullptr);
    SetMessageBoxFunction({});
    // The transport reports through its caller; it never shows anything itself.
    EXPECT_TRUE(m_announcements.isEmpty()) << m_announcements.join("\n").toStdString();
    m_window.reset();
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    ClearAllSettings();
    CAsyncSslSocketLayer::ResetContextCache();
}

void TransportTest::StartService(bool https) {
    // ASSERT_TRUE ends only this function when the service cannot start; the calling test runs on
    // with the failure recorded.
    ASSERT_TRUE(https ? m_service.Start(true, s_certs->serverCert, s_certs->serverKey) : m_service.Start(false))
        << m_service.Error().toStdString();
}

void TransportTest::Configure(Mode mode, bool https, int servicePort, const QString& proxy, const QString& user,
                              const QString& password, const QString& host) {
    SetSettingInt(kOptions, "UseHTTPS", https ? 1 : 0);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("%1:%2").arg(host).arg(servicePort));
    // The mode flags are written on every call, so a test that switches modes leaves no earlier
    // one on. Socks4, for example, stores 0 for UseWindowsSettings and ProxyEnable, 1 for
    // SocksEnable and 4 for SocksVersion.
    SetSettingInt(kOptions, "UseWindowsSettings", mode == Mode::System);
    SetSettingInt(kOptions, "ProxyEnable", mode == Mode::HttpProxy);
    SetSettingInt(kOptions, "SocksEnable", mode == Mode::Socks4 || mode == Mode::Socks5);
    SetSettingInt(kOptions, "SocksVersion", mode == Mode::Socks4 ? 4 : 5);
    if (mode == Mode::HttpProxy)
        SetSettingString(kOptions, "ProxyServer", proxy);
    if (mode == Mode::Socks4 || mode == Mode::Socks5)
        SetSettingString(kOptions, "SocksServer", proxy);
    if (mode == Mode::System) {
        qputenv("http_proxy", proxy.toUtf8());
        qputenv("https_proxy", proxy.toUtf8());
    }
    SetSettingInt(kOptions, "ProxyAuthentication", user.isEmpty() ? 0 : 1);
    SetSettingString(kOptions, "ProxyUsername", user);
    SetProxyPassword(password);
}

ExchangeResult TransportTest::Exchange(CServer* server, int timeoutMs) {
    if (!server)
        server = m_server.get();
    ExchangeResult r;
    // Sounds of an earlier exchange would otherwise count as this one's failure sound.
    m_sounds.Clear();
    CCallerOwner caller;
    CAsyncAction* action = CAsyncAction::Create(&caller, 2);
    EXPECT_NE(action, nullptr);
    QElapsedTimer timer;
    timer.start();
    server->Send(new CTestRequest(&r.transportNote), action);
    r.completed = caller.Wait(timeoutMs);
    r.elapsedMs = timer.elapsed();
    r.ok = caller.ok;
    r.completions = caller.completions;
    r.errorText = server->GetErrorText();
    r.failureSound = m_sounds.PlayedFile(CSound::FileName(SOUND_COMMSFAILURE));
    r.busyAfter = IsBusy();
    return r;
}

void ExpectTransportFailure(const ExchangeResult& r) {
    EXPECT_TRUE(r.completed);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(r.failureSound) << "no failure sound";
    EXPECT_EQ(r.busyAfter, 0);
    EXPECT_FALSE(r.errorText.isEmpty());
    EXPECT_NE(r.errorText, "Success");
    EXPECT_FALSE(r.transportNote.isEmpty()) << "the request was not told of the failure";
}

bool MatchesFormat(const QString& text, int id) {
    const QString format = LoadString(id);
    const int at = format.indexOf("%1");
    if (at < 0)
        return text == format;
    // The text must be longer than the format without its two-character marker, so the filler has
    // at least one character and the two ends cannot overlap. With the format "a%1a" the bound is
    // 4 - 2 = 2: "aba" matches, "aa" does not.
    return text.startsWith(format.left(at)) && text.endsWith(format.mid(at + 2)) && text.size() > format.size() - 2;
}
