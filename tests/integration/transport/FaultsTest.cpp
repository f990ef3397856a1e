/*
 * Drives complete exchanges into failure and checks what the user gets: the error text, the
 * transport note, the failure sound and how many requests reached the service. Tests start the
 * peers they need, write the route with Configure, run Exchange and judge the returned result;
 * what Configure and SetBehaviour set must be in place before Exchange runs. Direct and HTTP proxy
 * routes show libcurl's error texts, while SOCKS 5 runs on the own socket, whose transport errors
 * end in a line break. Status codes collect in one setting across exchanges, so checks on them
 * depend on what ran before.
 */
#include "TransportFixture.h"

#include "kit/AsyncSslSocketLayer.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

// The parameter is true for HTTPS and false for plain HTTP. Tests hand the same value to the
// service and to Configure, as both ends have to agree on the scheme.
class Faults : public TransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Faults, ProxyHostUnknownStopsBeforeAnyTraffic) {
    const bool https = GetParam();
    StartService(https);
    for (Mode mode : {Mode::HttpProxy, Mode::Socks4, Mode::Socks5}) {
        SCOPED_TRACE(ModeName(mode));
        // Names under .invalid are reserved and never resolve, so the lookup fails without
        // depending on the network. The service itself is running, so a request that went round
        // the proxy would arrive and be counted.
        Configure(mode, https, m_service.Port(), "no-such-proxy.invalid:3128");
        const ExchangeResult r = Exchange();
        EXPECT_TRUE(r.completed);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.failureSound);
        EXPECT_EQ(r.busyAfter, 0);
        // The text names the host alone: "no-such-proxy.invalid:3128" is reported without its
        // port.
        EXPECT_EQ(r.errorText, FormatString(IDS_PROXY_NOT_RESOLVED, "no-such-proxy.invalid"));
    }
    // Counted after all three modes, so zero shows that none of them fell back to a direct
    // connection.
    EXPECT_EQ(m_service.RequestCount(), 0);
}

TEST_P(Faults, ProxyDown) {
    const bool https = GetParam();
    StartService(https);
    // The test relies on nothing listening on this port, so that connecting to the proxy fails
    // while the service behind it is up.
    const int closed = FreeLoopbackPort();
    Configure(Mode::HttpProxy, https, m_service.Port(), Loopback(closed));
    ExchangeResult r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_TRUE(MatchesFormat(r.errorText, 15)) << r.errorText.toStdString();

    // SOCKS 4 gives the same kind of text as the HTTP proxy, string 15 with no fixed line break,
    // unlike SOCKS 5 below.
    Configure(Mode::Socks4, https, m_service.Port(), Loopback(closed));
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_TRUE(MatchesFormat(r.errorText, 15)) << r.errorText.toStdString();

    Configure(Mode::Socks5, https, m_service.Port(), Loopback(closed));
    r = Exchange();
    ExpectTransportFailure(r);
    // The own socket has a string of its own for a proxy it cannot reach, and it fills the
    // transport note as well.
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_NO_CONNECTION) + "\n");
    EXPECT_EQ(r.transportNote, LoadString(IDS_NO_CONNECTION));
}

TEST_P(Faults, ProxyCredentials) {
    const bool https = GetParam();
    StartService(https);
    CTinyproxy tiny;
    // Both proxies demand a login, each with its own account, and stay up for the whole test. The
    // exchanges below differ only in the credentials configured and the proxy chosen.
    ASSERT_TRUE(tiny.Start("alice", "s3cret")) << tiny.Error().toStdString();
    CMicrosocks micro;
    ASSERT_TRUE(micro.Start("bob", "pw")) << micro.Error().toStdString();

    // Demanded but not configured.
    Configure(Mode::HttpProxy, https, m_service.Port(), Loopback(tiny.Port()));
    ExchangeResult r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_AUTH_REQUIRED));
    // A single 407 is recorded: with no credentials to offer, the exchange ends at the first
    // refusal instead of trying again.
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "407");

    Configure(Mode::Socks5, https, m_service.Port(), Loopback(micro.Port()));
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_AUTH_NOT_GIVEN) + "\n");

    // Wrong password: tinyproxy answers a wrong Basic header with 401 (not a 407) and may reset
    // the connection before libcurl has read it (a failure of sending, or of reading the answer).
    Configure(Mode::HttpProxy, https, m_service.Port(), Loopback(tiny.Port()), "alice", "wrong");
    r = Exchange();
    ExpectTransportFailure(r);
    // Over HTTPS only the 401 text will do. Over plain HTTP a reset may win the race, and then
    // string 15 or 16 is accepted too.
    EXPECT_TRUE(r.errorText == "Server request failed: 401" ||
                (!https && (MatchesFormat(r.errorText, 15) || MatchesFormat(r.errorText, 16))))
        << r.errorText.toStdString();

    // A proxy that keeps saying 407: Basic first, then libcurl's own answer to the challenge, then string 13.
    CServiceDouble demanding;
    ASSERT_TRUE(demanding.Start()) << demanding.Error().toStdString();
    ServiceBehaviour always407;
    always407.status = 407;
    always407.extraHeaders = "Proxy-Authenticate: Basic realm=\"quillo\"\r\n";
    demanding.SetBehaviour(always407);
    // Removes the codes left by the exchanges above, the first 407 among them; otherwise the
    // comparison with "407 407" would count more than this one exchange.
    SetSettingString(kOptions, "StatusCodes", "");
    Configure(Mode::HttpProxy, https, m_service.Port(), Loopback(demanding.Port()), "alice", "wrong");
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_NOT_AUTHENTICATED));
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "407 407");
    const auto asked = demanding.Requests();
    // Two recorded statuses mean at least two requests. The assertion also guards the index below.
    ASSERT_GE(asked.size(), 2u);
    // The first request already carries the credentials, before any challenge: "alice:wrong" is
    // sent as "Basic YWxpY2U6d3Jvbmc=".
    EXPECT_EQ(asked[0].Header("Proxy-Authorization"), "Basic " + QByteArray("alice:wrong").toBase64());

    Configure(Mode::Socks5, https, m_service.Port(), Loopback(micro.Port()), "bob", "wrong");
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_AUTH_FAILED) + "\n");
    // Covers all five exchanges of the test: a refused login at either proxy must not let a
    // request through to the service.
    EXPECT_EQ(m_service.RequestCount(), 0);
}

TEST_P(Faults, DanteUserNameMethodChecksSystemAccounts) {
    const bool https = GetParam();
    QString error;
    // Dante checks the login against the accounts of the system, so the account has to exist
    // before the first exchange.
    ASSERT_TRUE(EnsureSystemAccount("quillosocks", "Socks-Pass-1", &error)) << error.toStdString();
    StartService(https);
    CDanted dante;
    // With true, dante demands a user name and password. The other tests start it without the
    // argument and get in with no credentials.
    ASSERT_TRUE(dante.Start(true)) << dante.Error().toStdString();

    // The right password goes first. Its success shows that account and proxy work, so the two
    // refusals below come from the credentials alone.
    Configure(Mode::Socks5, https, m_service.Port(), Loopback(dante.Port()), "quillosocks", "Socks-Pass-1");
    ExchangeResult r = Exchange();
    EXPECT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_FALSE(r.failureSound);

    Configure(Mode::Socks5, https, m_service.Port(), Loopback(dante.Port()), "quillosocks", "nope");
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_AUTH_FAILED) + "\n");

    // A login demanded but not configured has a different text from one that was tried and
    // refused, just as with microsocks.
    Configure(Mode::Socks5, https, m_service.Port(), Loopback(dante.Port()));
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, LoadString(IDS_PROXY_AUTH_NOT_GIVEN) + "\n");
}

TEST_P(Faults, ServiceDown) {
    const bool https = GetParam();
    // No service is started in this test. The proxies are up, so behind them only the last hop,
    // from proxy to service, can fail.
    const int closed = FreeLoopbackPort();
    CTinyproxy tiny;
    ASSERT_TRUE(tiny.Start()) << tiny.Error().toStdString();
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();

    Configure(Mode::Direct, https, closed);
    ExchangeResult r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_TRUE(MatchesFormat(r.errorText, 15)) << r.errorText.toStdString();

    // Through the proxy the outcome depends on who reports the failure. The prefix ending in 5
    // accepts any 5xx status, such as 500 or 503.
    Configure(Mode::HttpProxy, https, closed, Loopback(tiny.Port()));
    r = Exchange();
    ExpectTransportFailure(r);
    // Either the proxy answers for the service, or libcurl reports the broken tunnel (HTTPS) or the
    // proxy's reset of the connection that carried the request (HTTP).
    EXPECT_TRUE(MatchesFormat(r.errorText, 15) || (!https && MatchesFormat(r.errorText, 16)) ||
                r.errorText.startsWith("Server request failed: 5"))
        << r.errorText.toStdString();

    Configure(Mode::Socks5, https, closed, Loopback(dante.Port()));
    r = Exchange();
    ExpectTransportFailure(r);
    // Only the first line is fixed; the detail after the line break is not compared.
    EXPECT_TRUE(r.errorText.startsWith(LoadString(IDS_PROXY_REQUEST_FAILED) + "\n")) << r.errorText.toStdString();
}

// Certificates matter only with TLS, so this test uses the plain fixture and passes true for HTTPS
// throughout instead of running once per scheme.
TEST_F(TransportTest, CertificatesAreCheckedAndTheReasonGiven) {
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    struct Case {
        const char* name;
        QString cert, key;
        // The name or address the client connects to, and so the one the certificate has to cover.
        const char* host;
        const char* curlWords; // in libcurl's reason
        QString reason; // the own socket's reason
    };
    // The last two cases present the same certificate, reached once by name and once by address,
    // because the own socket words the two mismatches differently.
    const Case cases[] = {
        {"untrusted", s_certs->selfSignedCert, s_certs->selfSignedKey, "localhost", "self-signed",
         "self-signed certificate"},
        {"expired", s_certs->expiredCert, s_certs->expiredKey, "localhost", "expired", "certificate has expired"},
        {"other host name", s_certs->otherHostCert, s_certs->otherHostKey, "localhost", "localhost",
         "the certificate is not for localhost (hostname mismatch)"},
        {"address not in the certificate", s_certs->otherHostCert, s_certs->otherHostKey, "127.0.0.1", "127.0.0.1",
         "the certificate is not for 127.0.0.1 (IP address mismatch)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServiceDouble service;
        ASSERT_TRUE(service.Start(true, c.cert, c.key)) << service.Error().toStdString();
        // The empty strings stand for no proxy, user name or password; they are needed only to
        // reach the host argument.
        Configure(Mode::Direct, true, service.Port(), QString(), QString(), QString(), c.host);
        ExchangeResult r = Exchange();
        ExpectTransportFailure(r);
        EXPECT_TRUE(MatchesFormat(r.errorText, 15)) << r.errorText.toStdString();
        EXPECT_TRUE(r.errorText.contains(c.curlWords)) << r.errorText.toStdString();

        Configure(Mode::Socks5, true, service.Port(), Loopback(dante.Port()), QString(), QString(), c.host);
        r = Exchange();
        ExpectTransportFailure(r);
        EXPECT_EQ(r.errorText, FormatString(IDS_CERTIFICATE_REFUSED, c.reason) + "\n");
        // Checked after both paths have tried: the refusal has to come during the handshake,
        // before any request is written.
        EXPECT_EQ(service.RequestCount(), 0) << "a request went to an unchecked peer";
    }
    // The own socket checks an address in every form it connects to: the short forms of
    // 127.0.0.1 match a certificate for it, and no other.
    for (const char* host : {"127.1", "0x7f.0.0.1"}) {
        SCOPED_TRACE(host);
        for (const bool matching : {true, false}) {
            CServiceDouble service;
            ASSERT_TRUE(matching ? service.Start(true, s_certs->serverCert, s_certs->serverKey)
                                 : service.Start(true, s_certs->otherHostCert, s_certs->otherHostKey))
                << service.Error().toStdString();
            Configure(Mode::Socks5, true, service.Port(), Loopback(dante.Port()), QString(), QString(), host);
            const ExchangeResult r = Exchange();
            EXPECT_EQ(r.ok, matching) << r.errorText.toStdString();
            // The same short address must pass with the matching certificate and fail with the
            // other. One request against none shows that the check decides, not the spelling.
            EXPECT_EQ(service.RequestCount(), matching ? 1 : 0) << "a request went to an unchecked peer";
        }
    }
    // Without the extra CA file the test CA is not trusted either.
    SetSettingString(kOptions, "ExtraCAFile", "");
    // The cache is emptied after the setting has changed, since a context built for an earlier
    // connection could still hold the test CA.
    CAsyncSslSocketLayer::ResetContextCache();
    StartService(true);
    Configure(Mode::Direct, true, m_service.Port());
    ExpectTransportFailure(Exchange());
    Configure(Mode::Socks5, true, m_service.Port(), Loopback(dante.Port()));
    const ExchangeResult r = Exchange();
    ExpectTransportFailure(r);
    // The certificate is the service's usual one; only its issuer is unknown now, which gives a
    // different reason from the self-signed case above.
    EXPECT_EQ(r.errorText, FormatString(IDS_CERTIFICATE_REFUSED, "unable to get local issuer certificate") + "\n");
}

TEST_P(Faults, BrokenResponses) {
    const bool https = GetParam();
    StartService(https);
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    struct Case {
        const char* name;
        ServiceBehaviour behaviour;
        int platformId; // string of the libcurl path
        QString socketText; // the own-socket path's result
    };
    // Scripted with no script entries: the service takes the request and closes without sending a
    // byte.
    ServiceBehaviour closesAtOnce;
    closesAtOnce.scripted = true;
    ServiceBehaviour cutSized;
    cutSized.cutShort = true;
    // A chunked body announces no total length, so only the absence of its final chunk shows that
    // it is incomplete.
    ServiceBehaviour cutChunked;
    cutChunked.chunked = true;
    cutChunked.cutShort = true;
    ServiceBehaviour headersOnly;
    headersOnly.scripted = true;
    // The header promises 40 bytes but only the 5 of "<sms>" follow, so the body is 35 bytes short
    // when the connection closes.
    headersOnly.script = {{"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 40\r\n\r\n<sms>", 0}};
    const Case cases[] = {
        {"closes before answering", closesAtOnce, 16,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_BEFORE_ANSWER))},
        {"sized body cut short", cutSized, 16,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_DURING_ANSWER))},
        {"chunked body without its end", cutChunked, 16,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_DURING_ANSWER))},
        {"connection closed mid-body", headersOnly, 16,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_DURING_ANSWER))},
    };
    // Each fault is run on both paths against the same service. The direct route is matched by
    // string number, the own socket by its exact text plus the line break.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.SetBehaviour(c.behaviour);
        Configure(Mode::Direct, https, m_service.Port());
        ExchangeResult r = Exchange();
        ExpectTransportFailure(r);
        EXPECT_TRUE(MatchesFormat(r.errorText, c.platformId)) << r.errorText.toStdString();

        Configure(Mode::Socks5, https, m_service.Port(), Loopback(dante.Port()));
        r = Exchange();
        ExpectTransportFailure(r);
        EXPECT_EQ(r.errorText, c.socketText + "\n");
        EXPECT_EQ(r.transportNote, LoadString(IDS_NO_RESPONSE));
    }
}

TEST_P(Faults, WrongStatusAndContentType) {
    const bool https = GetParam();
    StartService(https);
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();

    // The status alone decides here: the body and content type are left at their defaults.
    ServiceBehaviour status500;
    status500.status = 500;
    m_service.SetBehaviour(status500);
    Configure(Mode::Direct, https, m_service.Port());
    ExchangeResult r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, "Server request failed: 500");
    EXPECT_EQ(r.transportNote, LoadString(IDS_MESSAGE_NOT_SENT));
    Configure(Mode::Socks5, https, m_service.Port(), Loopback(dante.Port()));
    r = Exchange();
    ExpectTransportFailure(r);
    EXPECT_EQ(r.errorText, "Server request failed: 500\n");
    // Both exchanges added their status to the same setting, one from each path.
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "500 500");

    // The header value is judged whole: even text/xml is refused once a charset parameter follows
    // it. The error quotes the value as it was sent.
    for (const char* type : {"text/html", "text/xml; charset=utf-8", ""}) {
        SCOPED_TRACE(type);
        ServiceBehaviour b;
        b.contentType = type;
        m_service.SetBehaviour(b);
        Configure(Mode::Direct, https, m_service.Port());
        r = Exchange();
        ExpectTransportFailure(r);
        EXPECT_EQ(r.errorText, FormatString(IDS_UNEXPECTED_CONTENT_TYPE, type));
    }
}

TEST_P(Faults, AnswersThatFailTheirCheckPlayNoFailureSound) {
    const bool https = GetParam();
    StartService(https);
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    struct Case {
        const char* body;
        QString error; // empty: the XML parser's failure
    };
    // In these cases the transport succeeds and the content is at fault: nothing to parse, no
    // authentication element, a foreign root element, and a refusal by the service whose own
    // reason is shown unchanged.
    const Case cases[] = {
        {"", QString()},
        {"<sms><status status=\"0\"/></sms>", FormatString(IDS_UNUSABLE_ANSWER, LoadString(IDS_NO_AUTHENTICATION))},
        {"<html><body><p>Sign in to the Wi-Fi</p></body></html>",
         FormatString(IDS_UNUSABLE_ANSWER, FormatString(IDS_NOT_A_SERVICE_DOCUMENT, "html"))},
        {"<sms status=\"4202\" reason=\"Invalid password\"><authentication status=\"4202\"/></sms>",
         "Invalid password"},
    };
    // The expected texts are the same on both paths: the line break that marks the own socket's
    // transport errors is not added to these.
    for (bool socks : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.body);
            ServiceBehaviour b;
            b.body = c.body;
            m_service.SetBehaviour(b);
            if (socks)
                Configure(Mode::Socks5, https, m_service.Port(), Loopback(dante.Port()));
            else
                Configure(Mode::Direct, https, m_service.Port());
            const ExchangeResult r = Exchange();
            EXPECT_TRUE(r.completed);
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.failureSound);
            EXPECT_EQ(r.busyAfter, 0);
            // The parser's detail varies, so only the part of the format before its %1 placeholder
            // is compared.
            if (c.error.isEmpty())
                EXPECT_TRUE(r.errorText.startsWith(LoadString(IDS_XML_PARSE_FAILED).section("%1", 0, 0)))
                    << r.errorText.toStdString();
            else
                EXPECT_EQ(r.errorText, c.error);
            // Holds for the last case too, where an authentication element is present but carries
            // a status other than 0.
            EXPECT_FALSE(m_server->AuthenticationAccepted());
        }
    }
}

// The name generator makes the scheme readable in test names, as in
// Transport/Faults.ProxyDown/https.
INSTANTIATE_TEST_SUITE_P(Transport, Faults, ::testing::Values(false, true),
                         [](const auto& caseInfo) { return caseInfo.param ? "https" : "http"; });

} // namespace
