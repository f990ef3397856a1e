// Completion of the recipients entry against an address book of 10,000
// contacts: the match alone, and a whole key press in the entry (the key
// handling, the match and the refilled list of offers). A key press should
// answer within one frame (16 ms).
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "data/AddressBook.h"
#include "data/ContactMatcher.h"
#include "skin/RecipientsEntry.h"
#include "skin/PhoneSkin.h"
#include "skin/RecipientsCompleter.h"
#include "BenchProfile.h"

namespace {

constexpr int kContacts = 10000;

// Builds the same book on every run, as the generator starts from a fixed seed, so that timings of
// different runs can be compared.
QList<CContact> Book() {
    static const char* const first[] = {"Alice", "Ben",  "Chloe", "Dev",  "Ella", "Finn", "Grace", "Hiro",  "Isla",
                                        "Jack",  "Kira", "Liam",  "Maya", "Noah", "Olga", "Pia",   "Quinn", "Ravi"};
    static const char* const last[] = {"Archer",  "Bishop", "Chen",     "Desai", "Evans", "Foster", "Green", "Hayashi",
                                       "Ivanova", "Jones",  "Kowalski", "Lopez", "Meyer", "Novak",  "Okafor"};
    QList<CContact> book;
    quint32 seed = 12345;
    // A linear congruential generator. The product overflows on purpose: unsigned arithmetic wraps
    // modulo 2^32, which is well defined.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < kContacts; ++i) {
        // The divisors 18 and 15 are the lengths of the two name tables and have to change with
        // them, or an index runs past the end or some names are never used. The trailing i keeps
        // every name different.
        const QString name = QString::fromLatin1(first[next() % 18]) + u' ' + QString::fromLatin1(last[next() % 15]) +
                             u' ' + QString::number(i);
        // Zeros pad the groups to two, three and three digits, so that all numbers have the same
        // length; contact 1234 ends in 234 and contact 5 in 005.
        const QString number = QStringLiteral("04%1 %2 %3")
                                   .arg(next() % 100, 2, 10, QChar('0'))
                                   .arg(next() % 1000, 3, 10, QChar('0'))
                                   .arg(i % 1000, 3, 10, QChar('0'));
        book.append({number, name});
    }
    return book;
}

void BM_MatchTenThousandContacts(benchmark::State& state) {
    const QList<CContact> book = Book();
    CContactMatcher matcher;
    // Done once before the loop, so whatever the matcher prepares for the contacts is not in the
    // time of a match.
    matcher.SetContacts(book);
    // From broad to narrow: "a" occurs in a great many names, "kow" only in Kowalski, "0412" is
    // looked for among digits and "zz" is in no name. The result is a mean over this mix, taken in
    // turn.
    const QStringList fragments{"a", "al", "ali", "kow", "0412", "zz"};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matcher.Match(fragments[i++ % fragments.size()], CRecipientsCompleter::kMaxRows));
    }
}
BENCHMARK(BM_MatchTenThousandContacts)->Unit(benchmark::kMicrosecond);

void BM_KeyPressInTheRecipientsEntry(benchmark::State& state) {
    CAddressBook book;
    book.AddContacts(Book());
    QWidget host;
    host.resize(160, 300);
    CRecipientsEntry entry(CPhoneSkin::AreaDefinition(AREA_RECIPIENTS), &book);
    entry.Create(&host);
    entry.Place(SkinRect{23, 132, 120, 150});
    host.show();
    // A widget can hold the keyboard focus only in the active window, so the host is shown and
    // activated before the entry asks for the focus.
    QApplication::setActiveWindow(&host);
    entry.Window()->setFocus();
    entry.ClearInitialText();
    QLineEdit* edit = entry.LineEdit();
    // Each round types one letter and takes it back: two key presses with a full refresh each.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    qsizetype i = 0;
    qint64 offered = 0;
    for (auto _ : state) {
        QTest::keyClick(edit, letters[i++ % letters.size()].toLatin1());
        // Read between the two keys, while the letter is still in the entry; after the backspace
        // the offers would be those for an empty entry.
        offered += entry.Completer()->Offered().size();
        // Takes the letter back so that the next one is matched alone, instead of extending an
        // ever longer fragment.
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    // The mean number of offers per letter shows whether the key presses really produced a list,
    // without which the time would mean little.
    state.counters["offers_per_letter"] = benchmark::Counter(double(offered) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * 2); // key presses
}
BENCHMARK(BM_KeyPressInTheRecipientsEntry)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
