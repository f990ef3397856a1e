// Opening the Recipient screen with many recent numbers against a large
// address book, and the address book's look-up by number on its own.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/VelmoraApp.h"
#include "core/Announce.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/Recipient.h"
#include "resources/Commands.h"
#include "skin/Checklist.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"
#include "BenchProfile.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

// Contacts typed as users type them: national form with blanks.
void FillBook(CAddressBook& book, int contacts) {
    // The address book may be the shared instance or one reused between passes, so old contacts
    // are dropped first; otherwise the sizes would add up from run to run.
    book.Clear();
    QList<CContact> list;
    for (int i = 0; i < contacts; ++i)
        list.append(
            CContact{QStringLiteral("0413 %1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Contact %1").arg(i)});
    book.AddContacts(list);
    book.MarkLoaded();
}

// Recent numbers in the international form; every second one is in the book.
QStringList RecentNumbers(int count) {
    // Even i gives i * 7, which is a contact's number: i = 2 gives 61413000014, the contact typed
    // as "0413 000014". Odd i gives 500000 + i, beyond the largest book used here, so it is never
    // found. For 1,000 numbers the highest even case is 998 * 7 = 6986, which needs a book of at
    // least 6,987 contacts.
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(QStringLiteral("61413%1").arg(i % 2 ? 500000 + i : i * 7, 6, 10, QLatin1Char('0')));
    return numbers;
}

void BM_OpenRecipientScreen(benchmark::State& state) {
    const int recent = int(state.range(0));
    const int contacts = int(state.range(1));
    // Set before the list is saved and shown, because the check in the loop expects all of the
    // recent numbers on the screen.
    SetSettingInt(kOptions, QStringLiteral("MaxRecent"), recent);
    SaveRecentRecipientTexts(kMobile, RecentNumbers(recent));
    FillBook(CAddressBook::Instance(), contacts);
    CPhoneWnd window;
    SetMainWindow(&window);
    if (!window.Create()) {
        state.SkipWithError("the phone window was not created");
        return;
    }
    // Has to be the number the recent recipients were saved under above, or the screen would look
    // for another user's list.
    window.Session().Credentials().mobile = kMobile;
    window.SetContext(SCREEN_MESSAGE);
    for (auto _ : state) {
        window.OnCommand(ID_RECENT_RECIPIENTS);
        // Only the opening is timed. The check and the way back, which lets the next pass open the
        // screen anew, stay outside.
        state.PauseTiming();
        if (window.CurrentContext() != SCREEN_RECIPIENT || window.Skin()->Checklist()->Count() != recent)
            state.SkipWithError("the Recipient screen did not fill");
        window.OnCommand(ID_CANCEL_RECIPIENTS);
        state.ResumeTiming();
    }
    // The window is about to be destroyed and the book is shared with the whole process, so
    // neither is left set for the next benchmark.
    SetMainWindow(nullptr);
    CAddressBook::Instance().Clear();
}
// The first number of each pair is the count of recent numbers, the second the count of contacts.
BENCHMARK(BM_OpenRecipientScreen)->Args({10, 100})->Args({1000, 10000})->Unit(benchmark::kMillisecond);

void BM_FindContactByNumber(benchmark::State& state) {
    CAddressBook book;
    FillBook(book, int(state.range(0)));
    const QStringList numbers = RecentNumbers(1000);
    for (auto _ : state) {
        // The matches are counted so that the look-ups have a result the compiler must keep; half
        // of the 1,000 numbers should match.
        int found = 0;
        CContact contact;
        for (const QString& n : numbers)
            found += book.FindContactByNumber(n, &contact) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * numbers.size());
}
BENCHMARK(BM_FindContactByNumber)->Arg(10000)->Unit(benchmark::kMillisecond);

// Filling the book as a download does, up to its use: appends and MarkLoaded.
void BM_FillBook(benchmark::State& state) {
    // One book serves all passes, so from the second pass on the time includes clearing the
    // previous contacts.
    CAddressBook book;
    for (auto _ : state)
        FillBook(book, int(state.range(0)));
}
BENCHMARK(BM_FillBook)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    QApplication app(argc, argv);
    SetMessageBoxFunction([](QObject*, const QString& text, const QString&, int) {
        fprintf(stderr, "%s\n", qPrintable(text));
        return int(IDOK);
    });
    // Registered before the benchmarks run, since they create phone windows.
    CVelmoraApp::RegisterDefaultSkin();
    return RunBenchmarks(argc, argv);
}
