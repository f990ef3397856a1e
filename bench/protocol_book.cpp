// Parsing and checking an address book response of 10,000 entries, and
// building requests.
#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "data/AddressBook.h"
#include "protocol/AccountRequests.h"
#include "protocol/MessageRequests.h"
#include "BenchProfile.h"

namespace {

using X = CXmlDocument;

// The download's response: an accepted login and a status holding every entry.
QByteArray BookResponse(int entries) {
    QString text = "<sms><authentication><product/></authentication><status status=\"0\">";
    for (int i = 0; i < entries; ++i) {
        // Each name holds an ampersand, written escaped as "Contact &amp; 3", so the parser has an
        // entity to resolve in every entry. The uri of that entry is 61410000003, and no two
        // entries share one.
        text += X::StartTag("entry") + X::Attribute("name", X::Escape("Contact & " + QString::number(i))) +
                X::Attribute("uri", "614" + QString::number(10000000 + i)) + "/>";
    }
    text += "</status></sms>";
    return text.toUtf8();
}

// For benchmarks that may read settings, as main here makes no CBenchProfile. The folder is
// created on the first call and kept until the program ends; later calls only set the same paths
// again.
void SetUpPrivateSettings() {
    static QTemporaryDir home;
    UsePrivateProfile(home.path());
}

void BM_BookResponseCheck(benchmark::State& state) {
    SetUpPrivateSettings();
    const QByteArray body = BookResponse(int(state.range(0)));
    CCredentials c;
    // Matches the number of entries given by Arg at the registration. Change the two together,
    // because the check in the loop wants every entry in the book.
    c.params[PARAM_ADDRESSBOOK_MAXIMUM] = "10000";
    CAddressBook book;
    for (auto _ : state) {
        // Emptied on each pass, so the count below proves that this response filled the book and
        // not an earlier one. The clearing is part of the time.
        book.Clear();
        CBookQuery request(&c, &book);
        QString error;
        CStatusRecord status;
        bool accepted = false;
        const bool ok = request.CheckResponse(body, &error, &status, &accepted);
        if (!ok || book.Count() != state.range(0))
            state.SkipWithError("check failed");
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_BookResponseCheck)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parts of the check on their own.
void BM_BookParseOnly(benchmark::State& state) {
    const QByteArray body = BookResponse(int(state.range(0)));
    for (auto _ : state) {
        // A new document for each pass, so building the tree and freeing it are both timed.
        X doc;
        doc.Parse(body);
        benchmark::DoNotOptimize(doc.Root());
    }
}
BENCHMARK(BM_BookParseOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BookStatusTree(benchmark::State& state) {
    const QByteArray body = BookResponse(int(state.range(0)));
    X doc;
    // Parsed once before the loop, so only reading the status out of the finished tree is timed.
    doc.Parse(body);
    for (auto _ : state) {
        CStatusRecord status;
        status.Read(doc.Root(), true);
        benchmark::DoNotOptimize(status.IsOk());
    }
}
BENCHMARK(BM_BookStatusTree)->Arg(10000)->Unit(benchmark::kMillisecond);

// Building the request text of a kind made from the login credentials.
template <class Request>
void BM_BuildRequest(benchmark::State& state) {
    SetUpPrivateSettings();
    CCredentials c;
    c.scid = "lpnkAkpo";
    c.mobile = "0412 345 678";
    // Contains an ampersand and a quotation mark, which XML text has to escape, so the request is
    // not made of plain characters alone.
    c.password = "p&ss\"word";
    for (auto _ : state) {
        // Constructed on each pass, so the figure covers making the request object as well as
        // composing its text.
        Request request(&c);
        benchmark::DoNotOptimize(request.BuildRequest());
    }
}
BENCHMARK_TEMPLATE(BM_BuildRequest, CAuthenticateSCID)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_BuildRequest, CSCIDQuery)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
