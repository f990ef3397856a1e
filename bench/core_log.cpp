// Cost of one trace line with the debug log closed (composed, not written)
// and open (masked, written and flushed).
#include <benchmark/benchmark.h>

#include "BenchProfile.h"

#include "core/DebugLog.h"
#include "core/Settings.h"

namespace {
// The log is closed here because a benchmark run earlier may have left it open.
void BM_LogClosed(benchmark::State& state) {
    CloseDebugLog();
    int i = 0;
    for (auto _ : state)
        LogMessage(LOG_TRACE, __FILE__, __LINE__, "CServer::SendRequest: %d bytes to %s\n", ++i, "service.example");
}
BENCHMARK(BM_LogClosed);

void BM_LogOpen(benchmark::State& state) {
    // The benchmark threads wait for each other on entering the timed loop, so the log that thread
    // 0 opens here is open before either thread writes its first line.
    if (state.thread_index() == 0 && !SetDebugMode(true))
        state.SkipWithError("log cannot be opened");
    int i = 0;
    for (auto _ : state)
        LogMessage(LOG_TRACE, __FILE__, __LINE__, "CServer::SendRequest: %d bytes to %s\n", ++i, "service.example");
    // The threads meet again at the end of the loop, so no thread is still logging when thread 0
    // closes the file.
    if (state.thread_index() == 0)
        CloseDebugLog();
}
BENCHMARK(BM_LogOpen);
BENCHMARK(BM_LogOpen)->Threads(2);

void BM_LogOpenRequestLine(benchmark::State& state) {
    SetDebugMode(true);
    // A whole request with a password attribute, longer than the short line of the cases above, so
    // masking and writing have more text to go through.
    const char* request = "<sms><authentication user=\"05811648\" password=\"base-entryonly\"/><message>"
                          "<![CDATA[Hello there, see you at eight]]></message></sms>";
    for (auto _ : state)
        LogMessage(LOG_INFO, __FILE__, __LINE__, "request: %s\n", request);
    CloseDebugLog();
}
BENCHMARK(BM_LogOpenRequestLine);

void BM_MaskSecrets(benchmark::State& state) {
    const QString line = QStringLiteral("2026-01-01 10:00:00 INFO [1:Server.cpp:10] <change password=\"old\" "
                                        "new_password=\"new\" pin=\"1234\" user=\"05811648\"/>\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(MaskSecrets(line));
}
BENCHMARK(BM_MaskSecrets);
} // namespace

int main(int argc, char** argv) {
    // The result is kept rather than returned at once, so that the log is also closed after a run
    // refused for an unknown argument.
    const int result = RunBenchmarksInPrivateProfile(argc, argv);
    CloseDebugLog();
    return result;
}
