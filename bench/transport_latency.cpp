// Logins across a distant network: a relay on loopback delays every chunk by a one-way delay
// (QUILLO_RELAY_DELAY_MS, default 50 ms) between the client and the service double (direct) or
// the proxy (tinyproxy, microsocks) in front of it.
// BM_Login: a fresh CServer runs three exchanges over HTTPS one after another.
//   Counters: `round_trips` that cannot be avoided with the connection kept (TCP, proxy set-up,
//   one TLS 1.3 handshake, then one per exchange), `floor_ms` their time, `ratio` = time / floor.
// BM_SessionLogin: a whole login as the phone window runs it, through a fresh CSession: the SCID
//   query and the authentication on the session's server, then the address book query on its
//   book server; over HTTP and HTTPS on each path.
//   Counters: `req1_to_req3_rtt` = the time between the arrival of request 1 and of request 3
//   at the service, in round trips (two with one kept connection); `connections` = TCP
//   connections the client opened through the relay per login; `login_ms` = from the start to
//   the address book loaded.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/peers/DelayRelay.cpp"
#include "../tests/peers/PeerUtil.cpp"
#include "../tests/peers/Proxies.cpp"
#include "../tests/peers/ServiceDouble.cpp"
#include "../tests/peers/TestCertificates.cpp"
#include "../tests/peers/TransportHarness.cpp"

#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "kit/AsyncSslSocketLayer.h"
#include "resources/Commands.h"
#include "session/Session.h"
#include "transport/Server.h"
#include "BenchProfile.h"

namespace {
enum PathKind { DIRECT = 0, HTTP_PROXY = 1, SOCKS5 = 2 };

struct Peers {
    CTestCertificates certs;
    CServiceDouble https, http;
    CTinyproxy tiny;
    CMicrosocks socks;
    CDelayRelay toService, toHttpService, toTiny, toSocks;
    int delayMs = 50;
    bool ok = false;
    QString error;
};

Peers& P() {
    static Peers peers;
    return peers;
}

bool StartPeers() {
    Peers& p = P();
    p.delayMs = qEnvironmentVariableIntValue("QUILLO_RELAY_DELAY_MS");
    if (p.delayMs <= 0)
        p.delayMs = 50;
    if (!p.certs.Generate()) {
        p.error = p.certs.Error();
        return false;
    }
    if (!p.https.Start(true, p.certs.serverCert, p.certs.serverKey) || !p.http.Start(false) || !p.tiny.Start() ||
        !p.socks.Start()) {
        p.error = p.https.Error() + p.http.Error() + p.tiny.Error() + p.socks.Error();
        return false;
    }
    ServiceBehaviour alive;
    alive.keepAlive = true;
    // One answer for each of the login's requests: the SCID, the four parameters, an address book.
    const QByteArray product = "<product message-length-maximum=\"456\" addressbook-maximum=\"100\" "
                               "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";
    alive.body = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication><status status=\"0\">"
                 "<account user=\"scid42\"/>" +
                 product + "<entry name=\"Zed Zulu\" uri=\"61400000999\"/></status>";
    for (int i = 0; i < 3; ++i)
        alive.body += "<status status=\"0\">" + product + "</status>";
    alive.body += "</sms>";
    p.https.SetBehaviour(alive);
    p.http.SetBehaviour(alive);
    if (!p.toService.Start(p.https.Port(), p.delayMs) || !p.toHttpService.Start(p.http.Port(), p.delayMs) ||
        !p.toTiny.Start(p.tiny.Port(), p.delayMs) || !p.toSocks.Start(p.socks.Port(), p.delayMs)) {
        p.error = "the relay cannot listen";
        return false;
    }
    SetSettingString(kOptions, "ExtraCAFile", p.certs.caFile);
    CAsyncSslSocketLayer::ResetContextCache();
    p.ok = true;
    return true;
}

void Configure(PathKind path, bool https = true) {
    Peers& p = P();
    SetSettingInt(kOptions, "UseHTTPS", https ? 1 : 0);
    const int servicePort =
        path == DIRECT ? (https ? p.toService : p.toHttpService).Port() : (https ? p.https : p.http).Port();
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(servicePort));
    SetSettingInt(kOptions, "ProxyEnable", path == HTTP_PROXY ? 1 : 0);
    SetSettingString(kOptions, "ProxyServer", QStringLiteral("127.0.0.1:%1").arg(p.toTiny.Port()));
    SetSettingInt(kOptions, "SocksEnable", path == SOCKS5 ? 1 : 0);
    SetSettingInt(kOptions, "SocksVersion", 5);
    SetSettingString(kOptions, "SocksServer", QStringLiteral("127.0.0.1:%1").arg(p.toSocks.Port()));
    SetSettingInt(kOptions, "UseSounds", 0);
}

// The relay the client's connections go through on a path.
CDelayRelay& ClientRelay(PathKind path, bool https) {
    Peers& p = P();
    return path == DIRECT ? (https ? p.toService : p.toHttpService) : path == HTTP_PROXY ? p.toTiny : p.toSocks;
}

// Stands where the phone window would; the session runs its own login steps.
class CBenchSessionOwner : public ISessionOwner {
public:
    QObject* SessionObject() override { return &object; }
    void PostSessionCommand(int id) override { commands.append(id); }
    bool SessionShuttingDown() const override { return false; }
    int CurrentContext() const override { return context; }
    void SetContext(int index) override { context = index; }
    void EnableControls(int, bool) override {}
    QString TypedMobile() const override { return QStringLiteral("0412345678"); }
    bool TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const override {
        *save = *autoLogin = false;
        *mobile = TypedMobile();
        *password = QStringLiteral("secret");
        return true;
    }
    void ClearPasswordText() override {}
    void OnLoggedOut() override {}
    void ShowConnected(bool) override {}
    void StopSendingAnimation() override {}
    bool AskPin(const QString&, QString*) override { return false; }
    bool AskNewPassword(QString*) override { return false; }
    void NotifyWhileAway(const QString&, bool) override {}
    QObject object;
    QList<int> commands;
    int context = SCREEN_INITIAL;
};

void BM_Login(benchmark::State& state) {
    const auto path = PathKind(state.range(0));
    Peers& p = P();
    if (!p.ok) {
        state.SkipWithError(p.error.toUtf8().constData());
        return;
    }
    Configure(path);
    // TCP; the proxy's set-up (CONNECT, or the SOCKS 5 greeting and connect request); TLS 1.3; three exchanges.
    const int roundTrips = 1 + (path == HTTP_PROXY ? 1 : path == SOCKS5 ? 2 : 0) + 1 + 3;
    int failures = 0;
    double totalMs = 0;
    for (auto _ : state) {
        CServer server;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i) {
            CCallerOwner caller;
            server.Send(new CTestRequest, CAsyncAction::Create(&caller, 2));
            caller.Wait(20000);
            if (!caller.ok)
                ++failures;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        totalMs += double(timer.nsecsElapsed()) / 1e6;
    }
    if (failures)
        state.SkipWithError("an exchange failed");
    const double floorMs = roundTrips * 2.0 * p.delayMs;
    state.counters["round_trips"] = roundTrips;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = totalMs / double(state.iterations()) / floorMs;
    static const char* const names[] = {"direct (libcurl)", "HTTP proxy (libcurl)", "SOCKS 5 (own socket)"};
    state.SetLabel(names[path]);
}
BENCHMARK(BM_Login)
    ->DenseRange(DIRECT, SOCKS5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
void BM_SessionLogin(benchmark::State& state) {
    const auto path = PathKind(state.range(0));
    const bool https = state.range(1) != 0;
    Peers& p = P();
    if (!p.ok) {
        state.SkipWithError(p.error.toUtf8().constData());
        return;
    }
    Configure(path, https);
    CServiceDouble& service = https ? p.https : p.http;
    CDelayRelay& relay = ClientRelay(path, https);
    int failures = 0;
    double rttSum = 0, connectionSum = 0, loginMs = 0;
    std::vector<double> rtts;
    for (auto _ : state) {
        const size_t before = service.Requests().size();
        const int connections = relay.Connections();
        QElapsedTimer timer;
        timer.start();
        {
            CBenchSessionOwner owner;
            CSession session(&owner);
            session.Login(QStringLiteral("0412345678"), QStringLiteral("secret"), LOGIN_AUTOMATIC);
            while (timer.elapsed() < 20000 &&
                   !(CAddressBook::Instance().IsLoaded() && CAsyncAction::OutstandingCount() == 0)) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            if (!session.IsLoggedIn() || !CAddressBook::Instance().IsLoaded())
                ++failures;
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            loginMs += double(timer.nsecsElapsed()) / 1e6;
        }
        CAddressBook::Instance().Clear();
        CloseMessageStore();
        const auto requests = service.Requests();
        if (requests.size() != before + 3) {
            ++failures;
            continue;
        }
        const double rtt =
            std::chrono::duration<double, std::milli>(requests[before + 2].arrived - requests[before].arrived).count() /
            (2.0 * p.delayMs);
        rtts.push_back(rtt);
        rttSum += rtt;
        connectionSum += relay.Connections() - connections;
    }
    if (failures)
        state.SkipWithError("a login failed");
    const double n = double(state.iterations());
    std::sort(rtts.begin(), rtts.end());
    state.counters["req1_to_req3_rtt"] = rtts.empty() ? 0 : rtts[rtts.size() / 2];
    state.counters["connections"] = connectionSum / n;
    state.counters["login_ms"] = loginMs / n;
    static const char* const names[] = {"direct (libcurl)", "HTTP proxy (libcurl)", "SOCKS 5 (own socket)"};
    state.SetLabel(std::string(names[path]) + (https ? ", HTTPS" : ", HTTP"));
}
BENCHMARK(BM_SessionLogin)
    ->ArgsProduct({{DIRECT, HTTP_PROXY, SOCKS5}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    QCoreApplication app(argc, argv);
    CTestMainWindow window;
    if (!StartPeers())
        std::fprintf(stderr, "transport_latency: %s\n", qPrintable(P().error));
    const int result = RunBenchmarks(argc, argv);
    P().toService.Stop();
    P().toHttpService.Stop();
    P().toTiny.Stop();
    P().toSocks.Stop();
    P().https.Stop();
    P().http.Stop();
    return result;
}
