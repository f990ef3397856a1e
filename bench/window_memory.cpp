// Resident memory of the phone window (Xvfb) at the Login screen against after a login whose
// address book holds 10,000 contacts, with a message log of 10,000 messages, in the same run,
// the two kinds of start alternating. The service double answers on loopback over HTTP.
// Each figure is VmRSS of the running program once it has settled (its size unchanged for
// 500 ms): at the Login screen after the first paint, after the login once the address book
// has been answered.
//
//   build/bench/bench_window_memory [--starts=N]     (default 5 of each)
//   build/bench/bench_window_memory --maps            also the large anonymous mappings of each start
//   taskset -c 0,1 build/bench/bench_window_memory
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../tests/peers/PeerUtil.cpp"
#include "../tests/peers/ServiceDouble.cpp"

#include "BenchProfile.h"
#include "BenchXvfb.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/MessageRecord.h"
#include "data/MessageStore.h"
#include "protocol/MessageRequests.h"

#include <malloc.h>

namespace fs = std::filesystem;

namespace {
const QString kMobile = QStringLiteral("0412345678");
constexpr int kContacts = 10000;
constexpr int kMessages = 10000;

std::string g_display;
std::string g_quillo; // the program of this build
pid_t g_xvfb = -1;

bool StartXvfb() { return StartBenchXvfb(&g_xvfb, &g_display); }

QByteArray LoginBody() {
    const QByteArray product = "<product message-length-maximum=\"456\" addressbook-maximum=\"20000\" "
                               "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";
    QByteArray body = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>"
                      "<status status=\"0\"><account user=\"scid42\"/>" +
                      product;
    for (int i = 0; i < kContacts; ++i)
        body += "<entry name=\"Contact " + QByteArray::number(i) + " Surname\" uri=\"614" +
                QByteArray::number(10000000 + i) + "\"/>";
    body += "</status>";
    for (int i = 0; i < 3; ++i)
        body += "<status status=\"0\">" + product + "</status>";
    return body + "</sms>";
}

// A value in kB of /proc/<pid>/status ("VmRSS", "RssAnon", "RssFile").
long StatusKb(pid_t pid, const QByteArray& name) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

long VmRssKb(pid_t pid) { return StatusKb(pid, "VmRSS"); }

bool g_maps = false; // --maps: the anonymous mappings of each settled start

// The resident part of each anonymous mapping of 64 kB or more (the heap, thread arenas and
// stacks, large blocks), from /proc/<pid>/smaps.
void PrintAnonymousMaps(pid_t pid, bool login) {
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return;
    std::printf("%s: threads", login ? "after login" : "Login screen");
    for (const QString& task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
        if (comm.open(QIODevice::ReadOnly))
            std::printf(" %s", comm.readAll().trimmed().constData());
    }
    std::printf("\n  anonymous mappings of 64 kB or more resident (size, resident, name)\n");
    QByteArray range, name;
    long size = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.contains(':' + QByteArray(" "))) {
            range = fields[0];
            name = fields.size() >= 6 ? fields[5] : QByteArray();
            const QList<QByteArray> ends = range.split('-');
            size = long((ends[1].toULongLong(nullptr, 16) - ends[0].toULongLong(nullptr, 16)) / 1024);
        } else if (line.startsWith("Anonymous:")) {
            const long kb = line.mid(10).trimmed().split(' ').first().toLong();
            if (kb >= 64)
                std::printf("  %8ld kB %8ld kB %s\n", size, kb, name.isEmpty() ? "(anonymous)" : name.constData());
        }
    }
}

// The settled start's anonymous and file-backed parts (libraries, mapped files).
std::vector<long> g_anon[2], g_file[2];

// VmRSS once it has not changed for 500 ms (at most 10 s).
long SettledRss(pid_t pid) {
    long last = VmRssKb(pid);
    auto since = std::chrono::steady_clock::now();
    const auto start = since;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long now = VmRssKb(pid);
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500)) {
            break;
        }
    }
    return last;
}

// One start: the Login screen, or an automatic login; the program's settled VmRSS, or -1.
long MeasureStart(bool login, CServiceDouble& service, std::string* error) {
    SetSettingInt(kOptions, "AutoLogin", login ? 1 : 0);
    FlushSettings();
    const int requests = service.RequestCount();
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        close(out[0]);
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QUILLO_REPORT_FIRST_PAINT", "1", 1);
        execl(g_quillo.c_str(), "quillo", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    while (text.find("first-paint") == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    long rss = -1;
    if (text.find("first-paint") == std::string::npos) {
        *error = "no first paint";
    } else if (login) {
        // SCID, authentication, address book.
        const auto start = std::chrono::steady_clock::now();
        while (service.RequestCount() < requests + 3 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (service.RequestCount() < requests + 3)
            *error = "the login did not reach the address book";
        else
            rss = SettledRss(pid);
    } else {
        rss = SettledRss(pid);
    }
    if (rss > 0) {
        g_anon[login].push_back(StatusKb(pid, "RssAnon"));
        g_file[login].push_back(StatusKb(pid, "RssFile"));
        if (g_maps)
            PrintAnonymousMaps(pid, login);
    }
    close(out[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return rss;
}

// Heap bytes in use in this process.
long HeapKb() { return long(mallinfo2().uordblks / 1024); }

// What each piece of the logged-in state holds when built in this process the way the program
// builds it: the loaded message log, the address book, and what the book's exchange keeps after
// it (the response body and the status tree of its check, which its CServer holds).
void ExplainHeap(const QByteArray& body) {
    const long base = HeapKb();
    long log = 0, book = 0, kept = 0;
    {
        CMessageStore store(kMobile);
        store.Tidy(); // loads every record, as the login does
        log = HeapKb() - base;
        CCredentials c;
        c.params[PARAM_ADDRESSBOOK_MAXIMUM] = QString::number(kContacts);
        CAddressBook contacts;
        CStatusRecord status;
        QByteArray held = body;
        held.detach();
        const long before = HeapKb();
        {
            CBookQuery request(&c, &contacts);
            QString error;
            bool accepted = false;
            request.CheckResponse(held, &error, &status, &accepted);
        }
        const long after = HeapKb();
        const long statusBefore = HeapKb();
        status.Clear();
        const long statusKb = statusBefore - HeapKb();
        book = after - before - statusKb;
        kept = statusKb + long(held.size() / 1024);
        if (contacts.Count() != kContacts)
            std::printf("(the book check took %d contacts)\n", int(contacts.Count()));
    }
    std::printf("heap held, built in this process: message log of %d: %ld kB; address book of %d: %ld kB; "
                "the book exchange's body and status tree: %ld kB\n",
                kMessages, log, kContacts, book, kept);
}

long Median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    int starts = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--starts=", 9) == 0)
            starts = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--maps") == 0)
            g_maps = true;
    g_quillo = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "quillo").string();
    const CBenchProfile profile;
    QCoreApplication app(argc, argv);
    if (!StartXvfb()) {
        std::fprintf(stderr, "window_memory: could not start Xvfb\n");
        return 1;
    }
    CServiceDouble service;
    if (!service.Start(false)) {
        std::fprintf(stderr, "window_memory: %s\n", qPrintable(service.Error()));
        return 1;
    }
    ServiceBehaviour alive;
    alive.keepAlive = true;
    alive.body = LoginBody();
    service.SetBehaviour(alive);

    // The program reads this profile: the service double, saved details, a log the tidy keeps whole.
    SetSettingInt(kOptions, "FakeComms", 0);
    SetSettingInt(kOptions, "UseSounds", 0);
    SetSettingInt(kOptions, "UseHTTPS", 0);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(service.Port()));
    SetSettingInt(kOptions, "MaxMsgs", kMessages);
    SetSettingInt(kOptions, "SaveDetails", 1);
    SaveCredentials(kMobile, QStringLiteral("secret"));
    {
        CMessageStore store(kMobile);
        for (int i = 0; i < kMessages; ++i) {
            CMessageRecord r;
            r.sender = kMobile;
            r.text = QStringLiteral("Message %1: see you at the station at six & bring the tickets.").arg(i);
            r.parts = 1;
            r.recipients.emplace_back(RECIPIENT_TYPED,
                                      QStringLiteral("0412 000 %1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                                      QStringLiteral("Friend %1").arg(i % 50));
            store.AddMessage(r);
        }
        if (!store.Save()) {
            std::fprintf(stderr, "window_memory: the message log was not written\n");
            return 1;
        }
    }
    FlushSettings();
    ExplainHeap(alive.body);

    std::vector<long> loginScreen, loggedIn;
    std::string error;
    for (int i = 0; i < starts && error.empty(); ++i) {
        // L A A L L A ...: each kind follows each kind equally often.
        for (int k = 0; k < 2 && error.empty(); ++k) {
            const bool login = (k == 0) != (i % 2 == 0);
            const long rss = MeasureStart(login, service, &error);
            if (rss > 0)
                (login ? loggedIn : loginScreen).push_back(rss);
        }
    }
    service.Stop();
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    if (!error.empty()) {
        std::fprintf(stderr, "window_memory: %s\n", error.c_str());
        return 1;
    }
    const long a = Median(loginScreen), b = Median(loggedIn);
    std::printf("median VmRSS: Login screen %ld kB, after login with %d contacts and %d messages %ld kB, ratio %.2f "
                "(%zu starts each)\n",
                a, kContacts, kMessages, b, double(b) / double(a), loggedIn.size());
    std::printf("  of which anonymous %ld -> %ld kB, file-backed (libraries) %ld -> %ld kB\n", Median(g_anon[0]),
                Median(g_anon[1]), Median(g_file[0]), Median(g_file[1]));
    return 0;
}
