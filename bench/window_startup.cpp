// Start to first paint of the phone window (demo profile, Xvfb) against a minimal Qt Widgets
// program showing one label, with the peak memory of both. The minimal program is this
// benchmark re-executed with "--minimal-window".
//
// BM_AlternatingFirstPaint starts the two in turn, in the order m p p m m p p m ..., so that
// each program follows each program equally often, and reports the median of the pairs'
// ratios (paired) and the ratio of the two programs' medians over the same starts (unpaired);
// with no bias of order the two agree within noise. The two other benchmarks start one
// program many times in a row, for its own figure.
// Every start begins once the last one is over: its whole process group killed and reaped,
// and its windows gone from the X server (which frees a dead client's resources on its own time).
//
//   build/bench/bench_window_startup                      all cores
//   build/bench/bench_window_startup --cpus=0,1           the benchmark, Xvfb and both programs on 2 cores
//   taskset -c 0,1 build/bench/bench_window_startup       the same
//   --pairs=N (default 31) sets the number of alternating pairs.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>

#include "BenchXvfb.h"

namespace fs = std::filesystem;

namespace {

// The classic minimal Qt Widgets program: one window with one line of text.
class MinimalWindow : public QLabel {
public:
    MinimalWindow() : QLabel("Hello, world") {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        if (!m_reported) {
            m_reported = true;
            std::fputs("first-paint\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool m_reported = false;
};

int RunMinimal(int argc, char** argv) {
    QApplication app(argc, argv);
    MinimalWindow w;
    w.resize(165, 320);
    w.show();
    return app.exec();
}

std::string g_self;
std::string g_quillo;
std::string g_demoProfileTool;
std::string g_buildDir;
std::string g_display;
pid_t g_xvfb = -1;
std::string g_work;

struct Sample {
    double seconds;
    long maxRssKb;
};
std::map<std::string, std::vector<Sample>> g_samples;
int g_pairs = 31;
// How long the X server took after each program's end to destroy its windows.
std::map<std::string, std::vector<double>> g_settleMs;

// The benchmark's own connection to Xvfb, and the number of top-level windows with no program running.
xcb_connection_t* g_x = nullptr;
int g_baseWindows = -1;

int TopLevelWindows() {
    if (!g_x)
        return -1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(g_x)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_x, xcb_query_tree(g_x, screen->root), nullptr);
    if (!tree)
        return -1;
    const int n = xcb_query_tree_children_length(tree);
    free(tree);
    return n;
}

// Until the X server has destroyed the windows of the program that ended (at most 2 s).
void WaitForQuietServer() {
    for (int i = 0; i < 2000 && TopLevelWindows() > g_baseWindows; ++i)
        usleep(1000);
}

bool ConnectToXvfb() {
    g_x = xcb_connect(g_display.c_str(), nullptr);
    if (xcb_connection_has_error(g_x)) {
        xcb_disconnect(g_x);
        g_x = nullptr;
        return false;
    }
    g_baseWindows = TopLevelWindows();
    return g_baseWindows >= 0;
}

bool StartXvfb() { return StartBenchXvfb(&g_xvfb, &g_display); }

// Runs argv with the display and a private profile until it prints
// "first-paint"; returns the time to that line and the child's peak memory.
bool TimeToFirstPaint(const std::vector<std::string>& args, Sample* sample, std::string* error) {
    static int run = 0;
    const std::string profile = g_work + "/run" + std::to_string(run++);
    for (const char* d : {"/config/Norvane", "/data", "/runtime"})
        fs::create_directories(profile + d);
    fs::permissions(profile + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string conf = profile + "/config/Norvane/Quillo.conf";
    if (!g_demoProfileTool.empty()) {
        const std::string cmd = "'" + g_demoProfileTool + "' '" + conf + "' '" + g_buildDir + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            *error = "quillo-demo-profile failed";
            return false;
        }
    }
    int out[2];
    if (pipe(out) != 0) {
        *error = "pipe failed";
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so that anything it starts ends with it.
        setpgid(0, 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        close(out[0]);
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_CONFIG_HOME", (profile + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (profile + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (profile + "/runtime").c_str(), 1);
        setenv("QUILLO_REPORT_FIRST_PAINT", "1", 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    bool painted = false;
    while (!painted) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, n);
        painted = text.find("first-paint") != std::string::npos;
    }
    const auto end = std::chrono::steady_clock::now();
    close(out[0]);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::error_code ec;
    fs::remove_all(profile, ec);
    const auto reaped = std::chrono::steady_clock::now();
    WaitForQuietServer();
    g_settleMs[args[0] == g_quillo ? "phone" : "minimal"].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - reaped).count());
    if (!painted) {
        *error = "no first paint from " + args[0];
        return false;
    }
    sample->seconds = std::chrono::duration<double>(end - start).count();
    sample->maxRssKb = usage.ru_maxrss;
    return true;
}

const std::vector<std::string>& MinimalArgs() {
    static const std::vector<std::string> args{g_self, "--minimal-window"};
    return args;
}

void Measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& args) {
    for (auto _ : state) {
        Sample s{};
        std::string error;
        if (!TimeToFirstPaint(args, &s, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(s.seconds);
        state.counters["peak_rss_kB"] = double(s.maxRssKb);
        g_samples[name].push_back(s);
    }
}

void BM_PhoneWindowFirstPaint(benchmark::State& state) { Measure(state, "phone", {g_quillo}); }

void BM_MinimalWidgetsFirstPaint(benchmark::State& state) { Measure(state, "minimal", MinimalArgs()); }

// The two in turn, m p p m m p p m ...: a pair is two neighbouring starts, one of each.
std::vector<double> g_timeRatios, g_memoryRatios;
std::map<std::string, std::vector<double>> g_alternating; // "phone", "minimal", "phone after minimal", ...
void BM_AlternatingFirstPaint(benchmark::State& state) {
    std::string error;
    Sample warm{};
    // One start of each first: the page cache holds both programs from then on.
    if (!TimeToFirstPaint(MinimalArgs(), &warm, &error) || !TimeToFirstPaint({g_quillo}, &warm, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string previous = "phone";
    for (auto _ : state) {
        for (int pair = 0; pair < g_pairs; ++pair) {
            Sample minimal{}, phone{};
            const bool minimalFirst = pair % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool runMinimal = (k == 0) == minimalFirst;
                Sample& s = runMinimal ? minimal : phone;
                if (!TimeToFirstPaint(runMinimal ? MinimalArgs() : std::vector<std::string>{g_quillo}, &s, &error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                const std::string name = runMinimal ? "minimal" : "phone";
                g_alternating[name].push_back(s.seconds * 1000.0);
                g_alternating[name + " after " + previous].push_back(s.seconds * 1000.0);
                g_samples[name + " alternating"].push_back(s);
                previous = name;
            }
            g_timeRatios.push_back(phone.seconds / minimal.seconds);
            g_memoryRatios.push_back(double(phone.maxRssKb) / double(minimal.maxRssKb));
        }
        state.SetIterationTime(1.0);
    }
}

template <typename T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

} // namespace

BENCHMARK(BM_MinimalWidgetsFirstPaint)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneWindowFirstPaint)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlternatingFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--minimal-window") == 0)
        return RunMinimal(argc, argv);
    // Options of this benchmark, taken out before the library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cpus=", 7) == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            std::string list = argv[i] + 7;
            for (size_t at = 0; at < list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                CPU_SET(std::stoi(list.substr(at, comma - at)), &set);
                at = comma + 1;
            }
            // Xvfb and every program started inherit it.
            if (sched_setaffinity(0, sizeof set, &set) != 0) {
                std::perror("window_startup: sched_setaffinity");
                return 1;
            }
        } else if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
            g_pairs = std::max(1, std::atoi(argv[i] + 8));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    g_self = fs::canonical("/proc/self/exe").string();
    g_buildDir = fs::path(g_self).parent_path().parent_path().string();
    g_quillo = g_buildDir + "/quillo";
    g_demoProfileTool = g_buildDir + "/quillo-demo-profile";
    if (!fs::exists(g_demoProfileTool))
        g_demoProfileTool.clear();
    char tmpl[] = "/tmp/quillo-bench-XXXXXX";
    g_work = mkdtemp(tmpl);
    if (!StartXvfb() || !ConnectToXvfb()) {
        std::fprintf(stderr, "window_startup: could not start Xvfb\n");
        return 1;
    }
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        std::printf("window_startup: %d cores\n", CPU_COUNT(&cpus));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xcb_disconnect(g_x);
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    std::error_code ec;
    fs::remove_all(g_work, ec);

    auto times = [](const std::string& n) {
        std::vector<double> v;
        for (const Sample& s : g_samples[n])
            v.push_back(s.seconds * 1000.0);
        return Median(v);
    };
    auto rss = [](const std::string& n) {
        std::vector<long> v;
        for (const Sample& s : g_samples[n])
            v.push_back(s.maxRssKb);
        return Median(v);
    };
    if (!g_samples["phone"].empty() && !g_samples["minimal"].empty()) {
        const double tp = times("phone"), tm = times("minimal");
        const long mp = rss("phone"), mm = rss("minimal");
        std::printf("\nin blocks, median start to first paint: phone %.1f ms, minimal %.1f ms, ratio %.2f\n", tp, tm,
                    tp / tm);
        std::printf("in blocks, median peak memory: phone %ld kB, minimal %ld kB, ratio %.2f\n", mp, mm,
                    double(mp) / double(mm));
    }
    if (!g_timeRatios.empty()) {
        const double tp = Median(g_alternating["phone"]), tm = Median(g_alternating["minimal"]);
        std::printf("\nalternating, %zu pairs:\n", g_timeRatios.size());
        std::printf("  paired: median ratio start to first paint %.2f, peak memory %.2f\n", Median(g_timeRatios),
                    Median(g_memoryRatios));
        std::printf("  unpaired: median start to first paint phone %.1f ms, minimal %.1f ms, ratio %.2f; peak memory "
                    "ratio %.2f\n",
                    tp, tm, tp / tm, double(rss("phone alternating")) / double(rss("minimal alternating")));
        // Each program after each: with no carry-over from the start before, the two of a program agree.
        std::printf("  windows gone after the end of phone %.1f ms, of minimal %.1f ms (medians)\n",
                    Median(g_settleMs["phone"]), Median(g_settleMs["minimal"]));
        for (const char* name :
             {"phone after minimal", "phone after phone", "minimal after minimal", "minimal after phone"})
            std::printf("  %s: median %.1f ms (%zu)\n", name, Median(g_alternating[name]), g_alternating[name].size());
    }
    return 0;
}
