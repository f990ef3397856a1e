// Opening View Messages on a log of 10,000 messages with MaxMsgs 10,000
// (offscreen): the dialog built, filled and shown once painted, with the store
// loaded afresh from its file (the first opening after a login) and with the
// store already loaded (a later opening).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include "core/Announce.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "dialogs/MsgSummaryDlg.h"
#include "BenchProfile.h"

namespace {
const QString kSender = QStringLiteral("0412345678");
constexpr int kRecords = 10000;

// Writes the log once and closes the store, so that both benchmarks start from the same file and
// not from records left in memory.
void MakeStore() {
    CloseMessageStore();
    CMessageStore* store = OpenMessageStore(kSender);
    for (int i = 0; i < kRecords; ++i) {
        CMessageRecord r;
        r.sender = kSender;
        // One minute apart, so no two messages share a time: message 0 has 1700000000 and message
        // 1 has 1700000060.
        r.time = 1700000000 + i * 60;
        r.text = QStringLiteral("Message %1: see you at the station at six & bring the tickets.\r\nThanks").arg(i);
        r.parts = 1;
        // One to five recipients in turn: message 0 has one, message 4 has five and message 5 has
        // one again, 30,000 in all.
        for (int k = 0; k < 1 + i % 5; ++k)
            r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("0412 000 %1").arg(k),
                                      QStringLiteral("Friend %1").arg(k));
        store->AddMessage(r);
    }
    store->Save();
    CloseMessageStore();
}

// The body both benchmarks time, including the destruction of the dialog on return. A list that
// lacks messages is reported as an error, so a fast but incomplete opening does not pass as a
// result.
void Open(benchmark::State& state) {
    CMsgSummaryDlg dialog(nullptr, kSender);
    dialog.show();
    QApplication::processEvents();
    if (dialog.List()->topLevelItemCount() != kRecords)
        state.SkipWithError("not every message listed");
}

void BM_OpenViewMessagesFromFile(benchmark::State& state) {
    for (auto _ : state) {
        // Dropping the loaded store is left out of the time; reading it again from the file, which
        // the next opening has to do, is counted.
        state.PauseTiming();
        CloseMessageStore();
        state.ResumeTiming();
        Open(state);
    }
}
BENCHMARK(BM_OpenViewMessagesFromFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenViewMessagesLoaded(benchmark::State& state) {
    // The count itself is not used; the call has the store opened and read before the first timed
    // pass.
    OpenMessageStore(kSender)->Count();
    for (auto _ : state)
        Open(state);
}
BENCHMARK(BM_OpenViewMessagesLoaded)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    QApplication app(argc, argv);
    SetMessageBoxFunction([](QObject*, const QString&, const QString&, int) { return int(IDOK); });
    // Set before the store is built and equal to the number of records, because Open expects all
    // of them in the list.
    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), kRecords);
    MakeStore();
    if (RunBenchmarks(argc, argv) != 0)
        return 1;
    CloseMessageStore();
    return 0;
}
