/*
 * Runs whole exchanges against local programs: a scripted service, nginx, and SOCKS and HTTP
 * proxies. The tests cover what goes out on the wire, how answers and cookies are taken, and how
 * limits, a shutdown or the destruction of the server end an exchange. A test configures the path
 * and then calls Exchange() or, where it must act while a request is pending, Send with a
 * CCallerOwner to wait on. Configuration, behaviour and the kept cookie outlast a single exchange,
 * so the order of steps inside a test matters.
 */
#include <QCoreApplication>
#include <QFileInfo>

#include "core/DebugLog.h"
#include "transport/ConnectionSettings.h"
#include "transport/ExchangeLimits.h"

#include "TransportFixture.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

// The request is built anew on each call, so the comparisons need BuildRequest to give the same
// text for every default CTestRequest. The result is in UTF-8 bytes, because Content-Length counts
// bytes and not the characters of the QString.
QByteArray ExpectedBody() {
    CTestRequest request;
    return request.BuildRequest().toUtf8();
}

// The expected User-Agent is the name of the running test program without its folder and last
// suffix, so it follows the name of the test target.
QByteArray AppName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUtf8(); }

class Exchanges : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    // Called by the tests that go through SOCKS, so the others do not start dante. The helper
    // returns void because ASSERT_TRUE can only be used in such a function.
    void StartDante() { ASSERT_TRUE(m_dante.Start()) << m_dante.Error().toStdString(); }
    CDanted m_dante;
};

// Comparing the raw bytes fixes the order of the headers, the line ends and the absence of any
// further header, which lookups by name would not. The Host line must carry the port whether the
// service is given by name or by address.
TEST_P(Exchanges, OwnSocketSendsExactlyTheRequestText) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    const QByteArray body = ExpectedBody();
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()), QString(), QString(), host);
        ASSERT_TRUE(Exchange().ok);
        const QByteArray hostLine = "Host: " + QByteArray(host) + ':' + QByteArray::number(m_service.Port()) + "\r\n";
        EXPECT_EQ(m_service.Requests().back().raw, "POST /Orvel/quillo HTTP/1.1\r\nUser-Agent: " + AppName() + "\r\n" +
                                                       hostLine + "Content-Length: " + QByteArray::number(body.size()) +
                                                       "\r\nCache-Control: no-cache\r\n\r\n" + body);
    }
    // The path is stored without a leading slash and the request target gets one. Host and proxy
    // of the last round still apply, since Configure is not called again.
    SetSettingString(kOptions, "PostFile", "api/v2/sms");
    ASSERT_TRUE(Exchange().ok);
    EXPECT_EQ(m_service.Requests().back().target, "/api/v2/sms");
}

// A standard web server refuses an HTTP/1.1 request without a Host value: the service given
// by its address is named by address and port on both paths.
TEST_P(Exchanges, AStandardWebServerTakesTheRequestsOfAServiceGivenByAddress) {
    const bool https = GetParam();
    CNginx nginx;
    ASSERT_TRUE(nginx.Start(https, s_certs->serverCert, s_certs->serverKey)) << nginx.Error().toStdString();
    CMicrosocks socks;
    ASSERT_TRUE(socks.Start()) << socks.Error().toStdString();
    const QString expected = QStringLiteral("127.0.0.1:%1").arg(nginx.Port());
    for (bool viaSocks : {true, false}) {
        SCOPED_TRACE(viaSocks ? "SOCKS 5" : "direct");
        if (viaSocks)
            Configure(Mode::Socks5, https, nginx.Port(), Loopback(socks.Port()), QString(), QString(), "127.0.0.1");
        else
            Configure(Mode::Direct, https, nginx.Port(), QString(), QString(), QString(), "127.0.0.1");
        const ExchangeResult r = Exchange();
        EXPECT_TRUE(r.ok) << r.errorText.toStdString();
        PumpEvents(50);
        // back() needs a list that is not empty, so a missing Host value has to end the test here.
        ASSERT_FALSE(nginx.HostHeaders().isEmpty());
        EXPECT_EQ(nginx.HostHeaders().back(), expected);
    }
}

TEST_P(Exchanges, CookieOfOneResponseGoesWithTheNextRequest) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
    ServiceBehaviour withCookie;
    // Only the pair before the first semicolon is kept and returned; Path, Secure and HttpOnly are
    // dropped. The cookie cannot show in this first request, because it arrives with the answer to
    // it.
    withCookie.setCookie = "SID=31d4d96e407aad42; Path=/; Secure; HttpOnly";
    m_service.SetBehaviour(withCookie);
    ASSERT_TRUE(Exchange().ok);
    EXPECT_FALSE(m_service.Requests().back().HasHeader("Cookie"));
    EXPECT_EQ(m_server->Cookie(), "SID=31d4d96e407aad42");

    m_service.SetBehaviour(ServiceBehaviour());
    ASSERT_TRUE(Exchange().ok);
    EXPECT_EQ(m_service.Requests().back().Header("Cookie"), "SID=31d4d96e407aad42");
    // That response had no cookie: the kept one is gone.
    ASSERT_TRUE(Exchange().ok);
    EXPECT_FALSE(m_service.Requests().back().HasHeader("Cookie"));
}

// Legal answers that the own socket once refused, and bad ones it once took, on both paths.
TEST_P(Exchanges, StatusLineAndHeadersAreReadStrictlyAndWithoutRegardToCase) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    const QByteArray body = ServiceBehaviour().body;
    const QByteArray length = QByteArray::number(body.size());
    struct Case {
        const char* name;
        std::vector<RawPiece> script;
        bool ok;
    };
    // The 80 ms pause makes the status line arrive by itself, so a reader that counts on finding
    // headers in its first read would fail. 2000000000 is below 2147483647 and fits a 32-bit int,
    // so a check for overflow alone would let that status through.
    const Case cases[] = {
        {"status line in a packet of its own",
         {{"HTTP/1.1 200 OK\r\n", 0}, {"Content-Type: text/xml\r\nContent-Length: " + length + "\r\n\r\n" + body, 80}},
         true},
        {"header names in lower case",
         {{"HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\ncontent-length: " + length + "\r\n\r\n" + body, 0}},
         true},
        {"status of ten digits",
         {{"HTTP/1.1 2000000000 OK\r\nContent-Type: text/xml\r\nContent-Length: " + length + "\r\n\r\n" + body, 0}},
         false},
    };
    for (bool socks : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (socks ? " over SOCKS 5" : " direct"));
            ServiceBehaviour b;
            b.scripted = true;
            b.script = c.script;
            m_service.SetBehaviour(b);
            if (socks)
                Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
            else
                Configure(Mode::Direct, https, m_service.Port());
            const ExchangeResult r = Exchange();
            EXPECT_EQ(r.ok, c.ok) << r.errorText.toStdString();
            // A bad answer must fail on both paths, but the exact text is checked only for the own
            // socket.
            if (c.ok) {
                EXPECT_EQ(m_server->Body(), body);
            } else if (socks) {
                EXPECT_EQ(r.errorText, "Server request failed: (unable to determine status)\n");
            }
        }
    }
}

// The cookie value is 1048576 bytes long. The exchange that brings it must still succeed: the
// cookie is dropped, the answer is not refused. The second exchange shows that nothing of it is
// sent, not even a shortened part.
TEST_P(Exchanges, ACookieLargerThanBrowsersKeepIsNeverSentBack) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
    ServiceBehaviour huge;
    huge.setCookie = "SID=" + QByteArray(1024 * 1024, 'c') + "; Path=/";
    m_service.SetBehaviour(huge);
    ASSERT_TRUE(Exchange().ok);
    EXPECT_TRUE(m_server->Cookie().isEmpty());
    m_service.SetBehaviour(ServiceBehaviour());
    ASSERT_TRUE(Exchange().ok);
    EXPECT_FALSE(m_service.Requests().back().HasHeader("Cookie"));
}

TEST_P(Exchanges, LibcurlPathSendsOnlyTheNamedHeaders) {
    const bool https = GetParam();
    StartService(https);
    CTinyproxy proxy;
    ASSERT_TRUE(proxy.Start("alice", "s3cret")) << proxy.Error().toStdString();
    Configure(Mode::Direct, https, m_service.Port());
    ASSERT_TRUE(Exchange().ok);
    const ReceivedRequest r = m_service.Requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/Orvel/quillo");
    EXPECT_EQ(r.body, ExpectedBody());
    EXPECT_EQ(r.Header("User-Agent"), AppName());
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.Header("Content-Length"), QByteArray::number(ExpectedBody().size()));
    EXPECT_EQ(r.Header("Host"), "localhost:" + QByteArray::number(m_service.Port()));
    // By default libcurl adds Accept, a Content-Type for a POST and, for larger bodies, Expect, so
    // these stay away only if they are switched off. Cookie and Proxy-Authorization must be absent
    // because this exchange has neither a kept cookie nor a proxy.
    for (const char* absent : {"Accept", "Content-Type", "Expect", "Cookie", "Proxy-Authorization"})
        EXPECT_FALSE(r.HasHeader(absent)) << absent;

    // Through a tunnel the proxy's credentials never reach the service.
    Configure(Mode::HttpProxy, https, m_service.Port(), Loopback(proxy.Port()), "alice", "s3cret");
    ASSERT_TRUE(Exchange().ok);
    // With https the proxy login belongs to the CONNECT request, which ends at the proxy. The http
    // run checks only that the exchange succeeds through the proxy.
    if (https) {
        EXPECT_FALSE(m_service.Requests().back().HasHeader("Proxy-Authorization"));
    }
}

TEST_P(Exchanges, DebugLogShowsTheExchangeButNoProxyCredentials) {
    const bool https = GetParam();
    StartService(https);
    CTinyproxy proxy;
    ASSERT_TRUE(proxy.Start("alice", "s3cret")) << proxy.Error().toStdString();
    ASSERT_TRUE(SetDebugMode(true));
    Configure(Mode::HttpProxy, https, m_service.Port(), Loopback(proxy.Port()), "alice", "s3cret");
    ASSERT_TRUE(Exchange().ok);
    // The path is asked for while debug mode is on. The mode is then switched off before the file
    // is opened, so that the log is complete when it is read.
    const QString path = DebugLogPath();
    SetDebugMode(false);
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Using proxy server 127.0.0.1:")) << text.toStdString();
    EXPECT_TRUE(text.contains("CServer::SendRequest (auth scheme 1) Request:"));
    EXPECT_TRUE(text.contains("HTTP status: Status: OK"));
    // The password is looked for as typed and in its Basic form, the Base64 of user, colon and
    // password. A search for the plain text alone would miss the second, since the encoded form
    // does not contain it. The last check is for a password attribute in the logged request text.
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_FALSE(text.contains(QByteArray("alice:s3cret").toBase64()));
    EXPECT_FALSE(text.contains("password=\"secret\""));
    log.close();
    QFile::remove(path);
}

TEST_P(Exchanges, SizedChunkedAndSplitBodiesOnBothPaths) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    // This body is 20050 bytes long and starts with the accepted status, so
    // AuthenticationAccepted() must hold for it as for the short one.
    const QByteArray big = "<sms><authentication status=\"0\"/><pad>" + QByteArray(20000, 'x') + "</pad></sms>";
    struct Case {
        const char* name;
        bool chunked;
        int pieces;
        QByteArray body;
    };
    const Case cases[] = {
        {"sized", false, 1, ServiceBehaviour().body},
        {"chunked", true, 1, ServiceBehaviour().body},
        {"sized in pieces", false, 5, big},
        {"chunked in pieces", true, 7, big},
    };
    for (bool socks : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (socks ? " over SOCKS 5" : " direct"));
            ServiceBehaviour b;
            b.chunked = c.chunked;
            b.pieces = c.pieces;
            b.body = c.body;
            m_service.SetBehaviour(b);
            if (socks)
                Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
            else
                Configure(Mode::Direct, https, m_service.Port());
            const ExchangeResult r = Exchange();
            EXPECT_TRUE(r.ok) << r.errorText.toStdString();
            // The body must come out the same byte for byte however it was framed: no chunk size
            // left in it, no piece missing or doubled.
            EXPECT_EQ(m_server->Body(), c.body);
            EXPECT_TRUE(m_server->ResponseReceived());
            EXPECT_TRUE(m_server->AuthenticationAccepted());
        }
    }
}

// One send call may take only part of a large request, so the sender has to go on from where the
// last call stopped. The body received is compared with that of a second request built with the
// same 600000, which works only while equal arguments give equal text.
TEST_P(Exchanges, RequestsLargerThanTheSocketBuffersGoOutWhole) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    for (bool socks : {false, true}) {
        SCOPED_TRACE(socks ? "SOCKS 5" : "direct");
        if (socks)
            Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
        else
            Configure(Mode::Direct, https, m_service.Port());
        CCallerOwner caller;
        m_server->Send(new CTestRequest(nullptr, 600000), CAsyncAction::Create(&caller, 2));
        ASSERT_TRUE(caller.Wait(30000));
        EXPECT_TRUE(caller.ok) << m_server->GetErrorText().toStdString();
        CTestRequest same(nullptr, 600000);
        EXPECT_EQ(m_service.Requests().back().body, same.BuildRequest().toUtf8());
    }
}

TEST_P(Exchanges, SettingsComeFromTheMainWindowsImplementation) {
    const bool https = GetParam();
    StartService(https);
    // The stored settings point nowhere; the open options page points at the service.
    Configure(Mode::Direct, https, FreeLoopbackPort());
    // Only GetServer is replaced; the other values keep the answers of the base class. An exchange
    // that used the stored server would go to a port where nothing listens and fail.
    struct Page : CStoredConnectionSettings {
        QString server;
        QString GetServer() override { return server; }
    } page;
    page.server = QStringLiteral("localhost:%1").arg(m_service.Port());
    SetMainConnectionSettings(&page);
    const ExchangeResult r = Exchange();
    // page is a local object, so the pointer to it is withdrawn right after the exchange, before
    // it can outlive the object.
    SetMainConnectionSettings(nullptr);
    EXPECT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(m_service.RequestCount(), 1);
}

// Names under .invalid never resolve, so a real attempt through either kind of proxy would fail. A
// real direct attempt would succeed but reach the service, and so show in RequestCount(), which
// must still be 0 after all three modes.
TEST_P(Exchanges, SimulatedServiceMakesNoTraffic) {
    const bool https = GetParam();
    StartService(https);
    SetSettingInt(kOptions, "FakeComms", 1);
    for (Mode mode : {Mode::Direct, Mode::HttpProxy, Mode::Socks5}) {
        SCOPED_TRACE(ModeName(mode));
        Configure(mode, https, m_service.Port(), "unknown-proxy.invalid:1080");
        const ExchangeResult r = Exchange();
        EXPECT_TRUE(r.ok) << r.errorText.toStdString();
        EXPECT_EQ(r.busyAfter, 0);
    }
    EXPECT_EQ(m_service.RequestCount(), 0);
}

// The shutdown is given only once the service holds the request, so that it meets an exchange
// waiting for its answer and not one still connecting. The caller must then be told of the failure
// exactly once, which completions counts.
TEST_P(Exchanges, ShutdownAbortsAStuckExchangeOnEitherPath) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    ServiceBehaviour silent;
    silent.neverAnswer = true;
    for (bool socks : {false, true}) {
        SCOPED_TRACE(socks ? "SOCKS 5" : "direct");
        m_service.SetBehaviour(silent);
        if (socks)
            Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
        else
            Configure(Mode::Direct, https, m_service.Port());
        // Cleared for each path, so that the failure sound found below comes from this round.
        m_sounds.Clear();
        QString note;
        CCallerOwner caller;
        m_server->Send(new CTestRequest(&note), CAsyncAction::Create(&caller, 2));
        QElapsedTimer wait;
        wait.start();
        while (m_service.Waiting() == 0 && wait.elapsed() < 10000)
            PumpEvents(5);
        ASSERT_EQ(m_service.Waiting(), 1) << "the request never reached the service";
        EXPECT_EQ(IsBusy(), 1);
        QElapsedTimer timer;
        timer.start();
        m_server->OnPendingShutdown();
        ASSERT_TRUE(caller.Wait(10000));
        const qint64 ms = timer.elapsed();
        // The time goes into the test report and is not compared with a bound; the 10000 ms given
        // to Wait is the only limit.
        RecordProperty(socks ? "socks5_abort_ms" : "libcurl_abort_ms", int(ms));
        std::printf("abort took %lld ms (%s)\n", static_cast<long long>(ms), socks ? "own socket" : "libcurl");
        EXPECT_FALSE(caller.ok);
        EXPECT_EQ(caller.completions.load(), 1);
        EXPECT_TRUE(m_sounds.PlayedFile(CSound::FileName(SOUND_COMMSFAILURE)));
        // libcurl sends and takes the status in one step; the own socket was reading.
        EXPECT_EQ(note, LoadString(socks ? 61206 : 160));
        EXPECT_EQ(IsBusy(), 0);
        // The held request is let go and the service drained, because the next round expects
        // Waiting() to be exactly 1.
        m_service.Release();
        while (m_service.Waiting() > 0)
            PumpEvents(5);
    }
}

TEST_P(Exchanges, ApplicationShutdownEndsTheExchangeAndThenReportsItself) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    ServiceBehaviour silent;
    silent.neverAnswer = true;
    for (bool socks : {false, true}) {
        SCOPED_TRACE(socks ? "SOCKS 5" : "direct");
        m_service.SetBehaviour(silent);
        if (socks)
            Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
        else
            Configure(Mode::Direct, https, m_service.Port());
        // Without this, command 156 from the first round would satisfy the check of the second.
        m_window->commands.clear();
        CCallerOwner caller;
        m_server->Send(new CTestRequest, CAsyncAction::Create(&caller, 2));
        QElapsedTimer wait;
        wait.start();
        while (m_service.Waiting() == 0 && wait.elapsed() < 10000)
            PumpEvents(5);
        ASSERT_EQ(m_service.Waiting(), 1);
        // The registry tells every owner with work outstanding; the server aborts its steps.
        EXPECT_FALSE(CAsyncAction::BeginShutdown());
        ASSERT_TRUE(caller.Wait(10000));
        EXPECT_FALSE(caller.ok);
        // The command may come after the caller has been told, so events are pumped until it is
        // there, for at most 5 seconds.
        QElapsedTimer settle;
        settle.start();
        while (!m_window->commands.contains(156) && settle.elapsed() < 5000)
            PumpEvents(5);
        EXPECT_TRUE(m_window->commands.contains(156)) << "the end of the last action did not post command 156";
        EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
        // The registry is shared by the whole process. Without the reset the second round, and
        // later tests in the same run, would start with a shutdown already begun.
        CAsyncAction::ResetRegistryForTests();
        m_service.Release();
        while (m_service.Waiting() > 0)
            PumpEvents(5);
    }
}

TEST_P(Exchanges, ReceiveTimeoutEndsAWaitForAnAnswer) {
    const bool https = GetParam();
    StartService(https);
    ServiceBehaviour silent;
    silent.neverAnswer = true;
    m_service.SetBehaviour(silent);
    Configure(Mode::Direct, https, m_service.Port());
    SetSettingInt(kOptions, "ReceiveTimeout", 300);
    const ExchangeResult r = Exchange();
    ExpectTransportFailure(r);
    // The expected text is made from the settings as they stand now, so ReceiveTimeout must not
    // change between the exchange and this line.
    EXPECT_EQ(r.errorText, CExchangeLimits::FromSettings().IdleTimeoutText());
    m_service.Release();
}

// A peer that takes the connection and says nothing, or answers a byte at a time, ends the
// exchange with the reading failure and its reason on both paths, the own socket's connect included.
TEST_P(Exchanges, LimitsEndSilentAndDrippingPeersOnBothPaths) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    CSilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    QByteArray body = ServiceBehaviour().body;
    ServiceBehaviour drip;
    drip.scripted = true;
    drip.script.push_back(
        {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n",
         0});
    // A byte every 100 ms stays well inside the 700 ms silence limit, so it is the 2000 ms for the
    // whole exchange that runs out. That needs a body of more than about 20 bytes; a shorter one
    // would arrive complete in time.
    for (char c : body)
        drip.script.push_back({QByteArray(1, c), 100});
    SetSettingInt(kOptions, "SendTimeout", 500);
    SetSettingInt(kOptions, "ReceiveTimeout", 700);
    SetSettingInt(kOptions, "ExchangeTimeout", 2000);
    // Taken after the three settings are stored, because the expected texts below are made from
    // these values.
    const CExchangeLimits limits = CExchangeLimits::FromSettings();
    struct Case {
        const char* name;
        bool dripping;
        QString error; // libcurl path
        QString socketLine; // own socket path
    };
    // Over HTTPS the silent peer never finishes the handshake: the connect limit ends it.
    const QString silentText = https ? limits.ConnectTimeoutText() : limits.IdleTimeoutText();
    const Case cases[] = {
        {"accepts and says nothing", false, silentText, silentText},
        {"one byte every 100 ms", true, limits.OverallTimeoutText(), limits.OverallTimeoutText()},
    };
    for (const Case& c : cases) {
        for (bool socks : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (socks ? " over SOCKS 5" : " direct"));
            m_service.SetBehaviour(drip);
            // The silent listener has a port of its own, so the dripping behaviour set above plays
            // no part in that case.
            const int port = c.dripping ? m_service.Port() : silent.Port();
            if (socks)
                Configure(Mode::Socks5, https, port, Loopback(m_dante.Port()));
            else
                Configure(Mode::Direct, https, port);
            const ExchangeResult r = Exchange();
            ExpectTransportFailure(r);
            EXPECT_EQ(r.errorText, socks ? c.socketLine + "\n" : c.error);
        }
    }
}

TEST_P(Exchanges, OneServerRunsExchangesOneAfterAnother) {
    const bool https = GetParam();
    StartService(https);
    StartDante();
    for (int i = 0; i < 3; ++i) {
        Configure(Mode::Direct, https, m_service.Port());
        EXPECT_TRUE(Exchange().ok);
        Configure(Mode::Socks5, https, m_service.Port(), Loopback(m_dante.Port()));
        EXPECT_TRUE(Exchange().ok);
    }
    // Three rounds over two paths make 6 requests, so none was lost or sent twice. The paths
    // alternate on one m_server, so that anything one of them leaves behind would meet the other.
    EXPECT_EQ(m_service.RequestCount(), 6);
    // A failed exchange in between leaves the next one unharmed.
    Configure(Mode::Socks5, https, FreeLoopbackPort(), Loopback(m_dante.Port()));
    // dante is reached but cannot connect onwards, since nothing listens on the free port. The
    // next exchange takes the other path and must not notice.
    EXPECT_FALSE(Exchange().ok);
    Configure(Mode::Direct, https, m_service.Port());
    EXPECT_TRUE(Exchange().ok);
}

TEST_F(TransportTest, DestroyingTheServerDuringAnExchangeEndsItOnEitherPath) {
    StartService(false);
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    ServiceBehaviour silent;
    silent.neverAnswer = true;
    for (bool socks : {false, true}) {
        SCOPED_TRACE(socks ? "SOCKS 5" : "direct");
        m_service.SetBehaviour(silent);
        if (socks)
            Configure(Mode::Socks5, false, m_service.Port(), Loopback(dante.Port()));
        else
            Configure(Mode::Direct, false, m_service.Port());
        // The test has a server of its own to destroy, which leaves the fixture's m_server alone.
        auto server = std::make_unique<CServer>();
        CCallerOwner caller;
        server->Send(new CTestRequest, CAsyncAction::Create(&caller, 2));
        QElapsedTimer wait;
        wait.start();
        while (m_service.Waiting() == 0 && wait.elapsed() < 10000)
            PumpEvents(5);
        ASSERT_EQ(m_service.Waiting(), 1);
        // Destruction has to complete the pending action with failure. Otherwise the caller would
        // wait in vain and the action would still be counted as outstanding.
        server.reset();
        ASSERT_TRUE(caller.Wait(5000));
        EXPECT_FALSE(caller.ok);
        // Nothing is left for the destroyed server.
        EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
        // Events still queued for the destroyed server would be delivered here, while the test is
        // running, and not in some later one.
        PumpEvents(20);
        m_service.Release();
        while (m_service.Waiting() > 0)
            PumpEvents(5);
    }
}

// Each TEST_P of this suite runs over http and over https. The TEST_F above is outside it and runs
// once, over http.
INSTANTIATE_TEST_SUITE_P(Transport, Exchanges, ::testing::Values(false, true),
                         [](const auto& caseInfo) { return caseInfo.param ? "https" : "http"; });

} // namespace
