// One complete exchange with the service double on loopback, on each path of CServer,
// against libcurl in this process and the curl program posting the same document to the same
// server in the same run.
//   libcurl path: direct;  own-socket path: through microsocks (SOCKS 5), the only way it is used.
// The double keeps connections alive; CServer keeps its connection between exchanges and so does
// the in-process libcurl handle, so BM_Exchange minus BM_LibcurlInProcess is the fixed overhead
// of one exchange (threads, events, settings, logging).
// Reported times are wall-clock medians per exchange (manual time); curl's own "time_total" is
// reported as a counter beside its process time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <curl/curl.h>

// The peers of the tests, compiled into this program (the benchmark links only the library).
#include "../tests/peers/PeerUtil.cpp"
#include "../tests/peers/Proxies.cpp"
#include "../tests/peers/ServiceDouble.cpp"
#include "../tests/peers/TestCertificates.cpp"
#include "../tests/peers/TransportHarness.cpp"

#include "core/Settings.h"
#include "kit/AsyncSslSocketLayer.h"
#include "transport/Server.h"
#include "BenchProfile.h"

namespace {
struct Peers {
    CTestCertificates certs;
    CServiceDouble http;
    CServiceDouble https;
    CMicrosocks socks;
    QTemporaryDir dir;
    QString bodyFile;
    QByteArray body;
    bool ok = false;
    QString error;
};

Peers& P() {
    static Peers peers;
    return peers;
}

bool StartPeers() {
    Peers& p = P();
    if (!p.certs.Generate()) {
        p.error = p.certs.Error();
        return false;
    }
    if (!p.http.Start(false) || !p.https.Start(true, p.certs.serverCert, p.certs.serverKey)) {
        p.error = p.http.Error() + p.https.Error();
        return false;
    }
    if (!p.socks.Start()) {
        p.error = p.socks.Error();
        return false;
    }
    ServiceBehaviour alive;
    alive.keepAlive = true;
    p.http.SetBehaviour(alive);
    p.https.SetBehaviour(alive);
    CTestRequest request;
    p.body = request.BuildRequest().toUtf8();
    p.bodyFile = p.dir.filePath("request.xml");
    QFile f(p.bodyFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(request.BuildRequest().toUtf8()) < 0) {
        p.error = "cannot write the request document";
        return false;
    }
    f.close();
    SetSettingString(kOptions, "ExtraCAFile", p.certs.caFile);
    CAsyncSslSocketLayer::ResetContextCache();
    p.ok = true;
    return true;
}

void Configure(bool https, bool socks) {
    Peers& p = P();
    SetSettingInt(kOptions, "UseHTTPS", https ? 1 : 0);
    SetSettingString(kOptions, "OrvelServer",
                     QStringLiteral("localhost:%1").arg(https ? p.https.Port() : p.http.Port()));
    SetSettingInt(kOptions, "SocksEnable", socks ? 1 : 0);
    SetSettingInt(kOptions, "SocksVersion", 5);
    SetSettingString(kOptions, "SocksServer", QStringLiteral("127.0.0.1:%1").arg(p.socks.Port()));
}

void BM_Exchange(benchmark::State& state) {
    const bool https = state.range(0) != 0;
    const bool socks = state.range(1) != 0;
    if (!P().ok) {
        state.SkipWithError(P().error.toUtf8().constData());
        return;
    }
    Configure(https, socks);
    CServer server;
    int failures = 0;
    for (auto _ : state) {
        CCallerOwner caller;
        QElapsedTimer timer;
        timer.start();
        server.Send(new CTestRequest, CAsyncAction::Create(&caller, 2));
        caller.Wait(10000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!caller.ok)
            ++failures;
    }
    if (failures)
        state.SkipWithError("an exchange failed");
    state.SetLabel(std::string(socks ? "own socket via SOCKS 5" : "libcurl direct") + (https ? ", https" : ", http"));
}

size_t Discard(char*, size_t size, size_t count, void* user) {
    static_cast<QByteArray*>(user)->append(QByteArray());
    return size * count;
}

// The same POST through one libcurl handle kept for the run: the floor of the libcurl path.
void BM_LibcurlInProcess(benchmark::State& state) {
    const bool https = state.range(0) != 0;
    const bool socks = state.range(1) != 0;
    Peers& p = P();
    if (!p.ok) {
        state.SkipWithError(p.error.toUtf8().constData());
        return;
    }
    const std::string url = QStringLiteral("%1://localhost:%2/Orvel/quillo")
                                .arg(https ? "https" : "http")
                                .arg(https ? p.https.Port() : p.http.Port())
                                .toStdString();
    const std::string proxy = socks ? QStringLiteral("socks5://127.0.0.1:%1").arg(p.socks.Port()).toStdString() : "";
    const std::string ca = p.certs.caFile.toStdString();
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Content-Type:");
    headers = curl_slist_append(headers, "Expect:");
    QByteArray sink;
    int failures = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(p.body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        if (curl_easy_perform(h) != CURLE_OK)
            ++failures;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (failures)
        state.SkipWithError("libcurl failed");
    state.SetLabel(std::string(socks ? "libcurl --socks5" : "libcurl direct") + (https ? ", https" : ", http"));
}

void BM_CurlProgram(benchmark::State& state) {
    const bool https = state.range(0) != 0;
    const bool socks = state.range(1) != 0;
    Peers& p = P();
    if (!p.ok) {
        state.SkipWithError(p.error.toUtf8().constData());
        return;
    }
    const QString curl = FindPeerProgram("curl");
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    const QString url = QStringLiteral("%1://localhost:%2/Orvel/quillo")
                            .arg(https ? "https" : "http")
                            .arg(https ? p.https.Port() : p.http.Port());
    QStringList args = {"-s",
                        "-o",
                        "/dev/null",
                        "-w",
                        "%{time_total}",
                        "--data-binary",
                        "@" + p.bodyFile,
                        "-H",
                        "Content-Type:",
                        "-H",
                        "Cache-Control: no-cache",
                        "--noproxy",
                        "*",
                        url};
    if (https)
        args << "--cacert" << p.certs.caFile;
    if (socks)
        args << "--socks5" << QStringLiteral("127.0.0.1:%1").arg(p.socks.Port());
    double curlTotal = 0;
    int failures = 0;
    for (auto _ : state) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(curl, args);
        process.waitForFinished(10000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (process.exitCode() != 0)
            ++failures;
        curlTotal += process.readAllStandardOutput().toDouble();
    }
    if (failures)
        state.SkipWithError("curl failed");
    state.counters["curl_time_total_ms"] = benchmark::Counter(curlTotal * 1000.0 / double(state.iterations()));
    state.SetLabel(std::string(socks ? "curl --socks5" : "curl direct") + (https ? ", https" : ", http"));
}

// The status history write that every exchange makes (a settings write, synced to disk by the store).
void BM_StatusHistoryWrite(benchmark::State& state) {
    for (auto _ : state)
        AddStatusCode(200);
}
BENCHMARK(BM_StatusHistoryWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void Args(benchmark::internal::Benchmark* b) {
    for (int https : {0, 1})
        for (int socks : {0, 1})
            b->Args({https, socks});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.3);
}
BENCHMARK(BM_Exchange)->Apply(Args);
BENCHMARK(BM_LibcurlInProcess)->Apply(Args);
BENCHMARK(BM_CurlProgram)->Apply(Args);
} // namespace

int main(int argc, char** argv) {
    // Settings and data of this run stay in a private folder.
    const CBenchProfile profile;
    QCoreApplication app(argc, argv);
    CTestMainWindow window;
    if (!StartPeers())
        std::fprintf(stderr, "transport_exchange: %s\n", qPrintable(P().error));
    const int result = RunBenchmarks(argc, argv);
    P().http.Stop();
    P().https.Stop();
    P().socks.Stop();
    return result;
}
