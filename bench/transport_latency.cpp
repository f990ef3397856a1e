// A login of three exchanges over HTTPS across a distant network: a relay on loopback delays
// every chunk by a one-way delay (QUILLO_RELAY_DELAY_MS, default 50 ms) between the client and
// the service double (direct) or the proxy (tinyproxy, microsocks) in front of it.
// A fresh CServer runs the three exchanges one after another, as a login does.
// Counters: `round_trips` that cannot be avoided with the connection kept (TCP, proxy set-up,
// one TLS 1.3 handshake, then one per exchange), `floor_ms` their time, `ratio` = time / floor.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "../tests/peers/DelayRelay.cpp"
#include "../tests/peers/PeerUtil.cpp"
#include "../tests/peers/Proxies.cpp"
#include "../tests/peers/ServiceDouble.cpp"
#include "../tests/peers/TestCerts.cpp"
#include "../tests/peers/TransportHarness.cpp"

#include "core/Settings.h"
#include "kit/AsyncSslSocketLayer.h"
#include "transport/Server.h"
#include "BenchProfile.h"

namespace {
enum PathKind { DIRECT = 0, HTTP_PROXY = 1, SOCKS5 = 2 };

struct Peers {
    CTestCertificates certs;
    CServiceDouble https;
    CTinyproxy tiny;
    CMicrosocks socks;
    CDelayRelay toService, toTiny, toSocks;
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
    if (!p.https.Start(true, p.certs.serverCert, p.certs.serverKey) || !p.tiny.Start() || !p.socks.Start()) {
        p.error = p.https.Error() + p.tiny.Error() + p.socks.Error();
        return false;
    }
    ServiceBehaviour alive;
    alive.keepAlive = true;
    p.https.SetBehaviour(alive);
    if (!p.toService.Start(p.https.Port(), p.delayMs) || !p.toTiny.Start(p.tiny.Port(), p.delayMs) ||
        !p.toSocks.Start(p.socks.Port(), p.delayMs)) {
        p.error = "the relay cannot listen";
        return false;
    }
    SetSettingString(kOptions, "ExtraCAFile", p.certs.caFile);
    CAsyncSslSocketLayer::ResetContextCache();
    p.ok = true;
    return true;
}

void Configure(PathKind path) {
    Peers& p = P();
    SetSettingInt(kOptions, "UseHTTPS", 1);
    const int servicePort = path == DIRECT ? p.toService.Port() : p.https.Port();
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(servicePort));
    SetSettingInt(kOptions, "ProxyEnable", path == HTTP_PROXY ? 1 : 0);
    SetSettingString(kOptions, "ProxyServer", QStringLiteral("127.0.0.1:%1").arg(p.toTiny.Port()));
    SetSettingInt(kOptions, "SocksEnable", path == SOCKS5 ? 1 : 0);
    SetSettingInt(kOptions, "SocksVersion", 5);
    SetSettingString(kOptions, "SocksServer", QStringLiteral("127.0.0.1:%1").arg(p.toSocks.Port()));
}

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
} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    QCoreApplication app(argc, argv);
    CTestMainWindow window;
    if (!StartPeers())
        std::fprintf(stderr, "transport_latency: %s\n", qPrintable(P().error));
    const int result = RunBenchmarks(argc, argv);
    P().toService.Stop();
    P().toTiny.Stop();
    P().toSocks.Stop();
    P().https.Stop();
    return result;
}
