#pragma once
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "peers/Proxies.h"
#include "peers/ServiceDouble.h"
#include "peers/TestCertificates.h"
#include "peers/TransportHarness.h"
#include "resources/Strings.h"
#include "transport/Server.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// What one exchange gave the caller.
struct ExchangeResult {
    bool completed = false;
    bool ok = false;
    int completions = 0;
    QString errorText;
    QString transportNote; // what the request was told by SetTransportFailure
    bool failureSound = false;
    int busyAfter = -1;
    qint64 elapsedMs = 0;
};

// Connection modes, as the options sheet stores them.
enum class Mode { Direct, System, HttpProxy, Socks4, Socks5 };

class TransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Points the settings at the service on 127.0.0.1 (or `host`) and the given proxy.
    void Configure(Mode mode, bool https, int servicePort, const QString& proxy = QString(),
                   const QString& user = QString(), const QString& password = QString(),
                   const QString& host = QStringLiteral("localhost"));
    // One exchange through `server` (the fixture's own when none).
    ExchangeResult Exchange(CServer* server = nullptr, int timeoutMs = 30000);
    // Starts the double over HTTP or HTTPS with the test CA's certificate for localhost.
    void StartService(bool https);

    static CTestCertificates* s_certs;
    QStringList m_announcements; // message boxes that would have shown
    std::unique_ptr<CTestMainWindow> m_window;
    CSoundRecorder m_sounds;
    CServiceDouble m_service;
    std::unique_ptr<CServer> m_server;
};

// Texts that name the mode in test output.
const char* ModeName(Mode mode);

// A transport failure: one completion with failure, the failure sound, nothing left busy, a note for the request.
void ExpectTransportFailure(const ExchangeResult& r);
// The text of string `id` with its %1 filled by anything.
bool MatchesFormat(const QString& text, int id);
