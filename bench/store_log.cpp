// The message store: loading and verifying 10,000 records (against reading
// and deciphering the file alone), one AddMessage plus
// Save on stores of 100 and 10,000 records (an append writes in place: undo
// record, records and footer, each synced), and Tidy of 10,000 records (a full
// rewrite beside the file, synced and renamed).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "core/Announce.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "BenchProfile.h"

namespace {

const QString kSender = QStringLiteral("0412345678");
CBenchProfile* s_profile = nullptr;

CMessageRecord Record(int i) {
    CMessageRecord r;
    r.sender = kSender;
    r.text = QStringLiteral("Message %1: see you at the station at six & bring the tickets.").arg(i);
    r.parts = 1;
    r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("0412 000 %1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                              QStringLiteral("Friend %1").arg(i % 50));
    r.recipients.emplace_back(RECIPIENT_RECENT, QStringLiteral("61400000123"));
    return r;
}

// A folder holding a saved store of n records; built once per size.
QString StoreFolder(int n) {
    const QString folder = s_profile->Path() + QStringLiteral("/store-%1").arg(n);
    if (!QFileInfo::exists(folder + "/" + MessageStoreFileName(kSender))) {
        CMessageStore store(kSender, folder);
        for (int i = 0; i < n; ++i) {
            CMessageRecord r = Record(i);
            store.AddMessage(r);
        }
        store.Save();
    }
    return folder;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Puts a file back and syncs it, so that its write-back is not charged to the next iteration.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    StoreDisk::Sync(f);
}

void BM_LoadAndVerify(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString folder = StoreFolder(n);
    for (auto _ : state) {
        CMessageStore store(kSender, folder);
        if (store.Count() != n)
            state.SkipWithError("store did not load");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LoadAndVerify)->Arg(10000)->Unit(benchmark::kMillisecond);

// The reference for loading: reading the same file and deciphering all of its
// bytes as one stream with OpenSSL's RC4 (legacy provider), nothing parsed.
void BM_ReadAndDecipherOnly(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString path = StoreFolder(n) + "/" + MessageStoreFileName(kSender);
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4-40", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!legacy || !rc4 || !ctx) {
        state.SkipWithError("OpenSSL's RC4 is not available");
    } else {
        const unsigned char key[5] = {1, 2, 3, 4, 5};
        for (auto _ : state) {
            QByteArray bytes = ReadFile(path);
            QByteArray out(bytes.size(), '\0');
            int length = 0;
            EVP_EncryptInit_ex(ctx, rc4, nullptr, key, nullptr);
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                              reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
}
BENCHMARK(BM_ReadAndDecipherOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AddMessageAndSave(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString folder = StoreFolder(n);
    const QString path = folder + "/" + MessageStoreFileName(kSender);
    const QByteArray original = ReadFile(path);
    auto store = std::make_unique<CMessageStore>(kSender, folder);
    store->Count();
    int added = 0;
    for (auto _ : state) {
        CMessageRecord r = Record(n + added);
        if (!store->AddMessage(r) || !store->Save())
            state.SkipWithError("append failed");
        // Keep the store near its size: put the original file back now and then.
        if (++added == 200) {
            state.PauseTiming();
            WriteFile(path, original);
            store = std::make_unique<CMessageStore>(kSender, folder);
            store->Count();
            added = 0;
            state.ResumeTiming();
        }
    }
    WriteFile(path, original);
}
BENCHMARK(BM_AddMessageAndSave)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Tidy(benchmark::State& state) {
    const int n = int(state.range(0));
    // 50 records more than MaxMsgs: every Tidy removes them and rewrites n records.
    const QString folder = StoreFolder(n + 50);
    const QString path = folder + "/" + MessageStoreFileName(kSender);
    const QByteArray original = ReadFile(path);
    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), n);
    for (auto _ : state) {
        state.PauseTiming();
        WriteFile(path, original);
        CMessageStore store(kSender, folder);
        store.Count();
        state.ResumeTiming();
        if (!store.Tidy() || store.Count() != n)
            state.SkipWithError("tidy failed");
    }
    WriteFile(path, original);
}
BENCHMARK(BM_Tidy)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Settings and stores of the benchmark stay in a private folder.
    s_profile = new CBenchProfile;
    SetMessageBoxFunction([](QObject*, const QString&, const QString&, int) { return int(IDOK); });
    const int result = RunBenchmarks(argc, argv);
    delete s_profile;
    return result;
}
