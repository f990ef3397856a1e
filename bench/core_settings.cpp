// Settings reads and writes (each write reaches the file) and the data cipher.
#include <benchmark/benchmark.h>

#include "BenchProfile.h"

#include "core/Settings.h"
#include "core/DataCipher.h"

namespace {
// Stores 7 while the read passes 10 as its fallback, so the loop times a setting that exists and
// not the default.
void BM_GetSettingInt(benchmark::State& state) {
    SetSettingInt(kOptions, "MaxRecent", 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetSettingInt(kOptions, "MaxRecent", 10));
}
BENCHMARK(BM_GetSettingInt);

void BM_SetSettingInt(benchmark::State& state) {
    int i = 0;
    // The counter makes each pass write a value different from the one before, so no pass stores
    // what is already there.
    for (auto _ : state)
        SetSettingInt(kOptions, "HoverInterval", ++i);
}
BENCHMARK(BM_SetSettingInt);

void BM_LoadCredentials(benchmark::State& state) {
    // Saved once before the loop, so that the loads find credentials in the otherwise empty
    // private profile.
    SaveCredentials("0412345678", "a-password");
    QString mobile, password;
    for (auto _ : state)
        LoadCredentials(&mobile, &password);
}
BENCHMARK(BM_LoadCredentials);

void BM_CipherOneKilobyte(benchmark::State& state) {
    CDataCipher cipher("msg-store-0412345678");
    QByteArray bytes(1024, 'x');
    for (auto _ : state) {
        cipher.EncipherText(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Lets the report show throughput: 1,000 passes over 1,024 bytes count as 1,024,000 bytes.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CipherOneKilobyte);
} // namespace

int main(int argc, char** argv) { return RunBenchmarksInPrivateProfile(argc, argv); }
