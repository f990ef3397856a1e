// The address book dialogs with 10,000 contacts in the cache (offscreen):
// opening the editor and the recipients picker, adding one contact in the
// editor (the add dialog filled, the simulated service's answer, the cache and
// the list changed) and adding one contact as a recipient in the picker.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "core/Announce.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "dialogs/AddContactDlg.h"
#include "dialogs/ContactListView.h"
#include "dialogs/EditContactsDlg.h"
#include "dialogs/RecipientsDlg.h"
#include "protocol/OrvelXml.h"
#include "window/MainWindow.h"
#include "BenchProfile.h"

namespace {

constexpr int kContacts = 10000;

class CBenchWindow : public CMainWindowBase {
public:
    // Swallows commands, so that nothing sent to the main window during a run starts other work
    // inside a timed pass.
    void OnCommand(int) override {}
};

// One set of credentials, built by the lambda on the first call and shared by every benchmark
// here. The reference stays valid until the program ends, so a session may keep a pointer to it.
CCredentials& Credentials() {
    static CCredentials c = [] {
        CCredentials k;
        k.scid = "scid42";
        k.mobile = "0412345678";
        k.password = "secret";
        k.params = {"456", "1000000", "1000000", ""};
        return k;
    }();
    return c;
}

// Replaces whatever an earlier benchmark left in the shared book. 7919 has no factor in common
// with 10,000, so (i * 7919) % 10000 gives each value from 0 to 9999 once, out of order: 0, 7919,
// 5838 and so on. The contacts thus arrive unsorted by name, while their numbers run from
// 0412100000 to 0412109999 without a repeat.
void FillBook() {
    CAddressBook& book = CAddressBook::Instance();
    book.Clear();
    QList<CContact> contacts;
    for (int i = 0; i < kContacts; ++i)
        contacts.append(CContact{QStringLiteral("0412%1").arg(100000 + i),
                                 QStringLiteral("Contact %1 %2").arg((i * 7919) % kContacts).arg(i)});
    book.AddContacts(contacts);
    book.MarkLoaded();
}

void BM_OpenEditor(benchmark::State& state) {
    FillBook();
    for (auto _ : state) {
        // Session and dialog are made afresh in each pass, so their destruction is timed along
        // with the opening.
        CBookSession session(&Credentials(), CAddressBook::Instance());
        CEditContactsDlg dialog(nullptr, session);
        dialog.show();
        // show() only queues part of the work; handling the pending events here brings it into the
        // timed pass.
        QCoreApplication::processEvents();
        if (dialog.List()->RowCount() != kContacts)
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond);

void BM_OpenPicker(benchmark::State& state) {
    FillBook();
    for (auto _ : state) {
        CRecipientsDlg dialog(nullptr, {}, Credentials(), CAddressBook::Instance());
        dialog.show();
        QCoreApplication::processEvents();
        if (dialog.ContactsList()->RowCount() != kContacts)
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_OpenPicker)->Unit(benchmark::kMillisecond);

// From pressing Add to the new row in the list: the add dialog's checks, the
// request, the simulated service's answer and the completion.
void BM_EditorAddOne(benchmark::State& state) {
    // The book is filled once and the dialog stays open for all passes, so the list grows by one
    // row per pass: the first add meets 10,000 rows, the hundredth 10,099.
    FillBook();
    CBookSession session(&Credentials(), CAddressBook::Instance());
    CEditContactsDlg dialog(nullptr, session);
    dialog.show();
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Bench %1").arg(n++);
        // Queued before OnAdd, because the add dialog is modal and OnAdd does not return while it
        // is open. The timer fires in the dialog's own event loop, fills the fields and accepts
        // it. The name is captured by value, since the lambda runs later.
        QTimer::singleShot(0, [name] {
            auto* add = qobject_cast<CAddContactDlg*>(QApplication::activeModalWidget());
            if (!add)
                return;
            add->NameEdit()->setText(name);
            // The number is the same in each pass and lies outside the range FillBook uses; only
            // the name tells the added contacts apart.
            add->NumberEdit()->setText(QStringLiteral("0412 555 123"));
            add->accept();
        });
        // Taken before OnAdd, so that the wait and the check below can tell the new row from the
        // old ones.
        const int rows = dialog.List()->RowCount();
        dialog.OnAdd();
        QElapsedTimer timer;
        timer.start();
        // Waits for both the end of the request and a changed row count, since either may come
        // first. The 5 second limit turns a lost answer into a reported error instead of a hang.
        while ((dialog.IsRequestRunning() || dialog.List()->RowCount() == rows) && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (dialog.List()->RowCount() != rows + 1)
            state.SkipWithError("not added");
    }
}
BENCHMARK(BM_EditorAddOne)->Unit(benchmark::kMillisecond);

void BM_PickerAddOne(benchmark::State& state) {
    FillBook();
    CRecipientsDlg dialog(nullptr, {}, Credentials(), CAddressBook::Instance());
    dialog.show();
    QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        // After the last contact the selection starts again at row 0, so passes beyond 10,000 pick
        // contacts that are already recipients.
        dialog.ContactsList()->SelectRow(row++ % kContacts);
        dialog.OnAdd();
        QCoreApplication::processEvents();
    }
    // Repeated picks must not add a second entry: 300 passes should leave 300 recipients, 10,003
    // passes still 10,000.
    if (int(dialog.GetRecipients().size()) != std::min<int>(row, kContacts))
        state.SkipWithError("not added");
}
BENCHMARK(BM_PickerAddOne)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which reads the platform name from the environment when it is
    // constructed.
    const CBenchProfile profile;
    QApplication app(argc, argv);
    CBenchWindow window;
    SetMainWindow(&window);
    SetSettingInt(kOptions, "FakeComms", 1);
    SetSettingInt(kOptions, "UseSounds", 0);
    // Answers each message box with OK at once, as nobody is there to press a button, and prints
    // its text so that an unexpected box shows up in the output.
    SetMessageBoxFunction([](QObject*, const QString& text, const QString&, int) {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return int(IDOK);
    });
    const int result = RunBenchmarks(argc, argv);
    // The window is a local of main, so the global pointer is cleared before it goes away.
    SetMainWindow(nullptr);
    return result;
}
