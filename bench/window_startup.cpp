// Start to first paint of the phone window (demo profile, Xvfb) against a
// minimal Qt Widgets program showing one window, in the same run, with the
// peak memory of both. The minimal program is this benchmark re-executed with
// "--minimal-window".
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
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

bool StartXvfb() {
    for (int n = 90; n < 140; ++n) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        const std::string display = ":" + std::to_string(n);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                g_xvfb = pid;
                g_display = display;
                return true;
            }
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            usleep(50000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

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
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::error_code ec;
    fs::remove_all(profile, ec);
    if (!painted) {
        *error = "no first paint from " + args[0];
        return false;
    }
    sample->seconds = std::chrono::duration<double>(end - start).count();
    sample->maxRssKb = usage.ru_maxrss;
    return true;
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

void BM_PhoneWindowFirstPaint(benchmark::State& state) {
    Measure(state, "phone", {g_quillo});
}

void BM_MinimalWidgetsFirstPaint(benchmark::State& state) {
    Measure(state, "minimal", {g_self, "--minimal-window"});
}

// The two in turn, minimal then phone, so that a drift of the machine's speed
// falls on both alike; the summary takes the median of the pairs' ratios.
std::vector<double> g_timeRatios, g_memoryRatios;
void BM_PairedFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        Sample minimal{}, phone{};
        std::string error;
        if (!TimeToFirstPaint({g_self, "--minimal-window"}, &minimal, &error) ||
            !TimeToFirstPaint({g_quillo}, &phone, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(phone.seconds);
        g_timeRatios.push_back(phone.seconds / minimal.seconds);
        g_memoryRatios.push_back(double(phone.maxRssKb) / double(minimal.maxRssKb));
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
BENCHMARK(BM_PairedFirstPaint)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--minimal-window") == 0)
        return RunMinimal(argc, argv);
    g_self = fs::canonical("/proc/self/exe").string();
    g_buildDir = fs::path(g_self).parent_path().parent_path().string();
    g_quillo = g_buildDir + "/quillo";
    g_demoProfileTool = g_buildDir + "/quillo-demo-profile";
    if (!fs::exists(g_demoProfileTool))
        g_demoProfileTool.clear();
    char tmpl[] = "/tmp/quillo-bench-XXXXXX";
    g_work = mkdtemp(tmpl);
    if (!StartXvfb()) {
        std::fprintf(stderr, "window_startup: could not start Xvfb\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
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
        std::printf("\nmedian start to first paint: phone %.1f ms, minimal %.1f ms, ratio %.2f\n", tp, tm, tp / tm);
        std::printf("median peak memory: phone %ld kB, minimal %ld kB, ratio %.2f\n", mp, mm, double(mp) / double(mm));
    }
    if (!g_timeRatios.empty())
        std::printf("paired runs (%zu): median ratio start to first paint %.2f, peak memory %.2f\n", g_timeRatios.size(),
                    Median(g_timeRatios), Median(g_memoryRatios));
    return 0;
}
