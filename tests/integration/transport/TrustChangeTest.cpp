// A change of the trusted certificates (`ExtraCAFile` cleared or changed)
// holds from the next exchange on: a new connection verifies the service's
// certificate against the new trust instead of resuming a TLS session that
// was verified against the old one.
#include "TransportFixture.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

TEST_F(TransportTest, ANewTrustHoldsForTheNextExchangeOnBothPaths) {
    CDanted dante;
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    StartService(true);
    const struct {
        const char* name;
        QString caFile; // the changed setting: the test CA is no longer trusted
    } changes[] = {{"cleared", QString()}, {"another CA", s_certs->selfSignedCert}};
    for (bool socks : {true, false}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(socks ? "SOCKS 5, " : "direct, ") + change.name);
            SetSettingString(kOptions, "ExtraCAFile", s_certs->caFile);
            if (socks)
                Configure(Mode::Socks5, true, m_service.Port(), Loopback(dante.Port()));
            else
                Configure(Mode::Direct, true, m_service.Port());
            ExchangeResult r = Exchange();
            ASSERT_TRUE(r.ok) << r.errorText.toStdString();
            // Under the same trust a new connection resumes the session.
            const int resumed = m_service.ResumedCount();
            m_service.DropConnections();
            PumpEvents(100);
            r = Exchange();
            ASSERT_TRUE(r.ok) << r.errorText.toStdString();
            EXPECT_EQ(m_service.ResumedCount(), resumed + 1);

            SetSettingString(kOptions, "ExtraCAFile", change.caFile);
            const int requests = m_service.RequestCount();
            r = Exchange();
            ExpectTransportFailure(r);
            if (socks)
                EXPECT_EQ(r.errorText,
                          FormatString(IDS_CERTIFICATE_REFUSED, "unable to get local issuer certificate") + "\n");
            else
                EXPECT_TRUE(MatchesFormat(r.errorText, 15)) << r.errorText.toStdString();
            EXPECT_EQ(m_service.RequestCount(), requests) << "a request went to a peer the new trust does not accept";
        }
    }
}

} // namespace
