// A login on the simulated service up to the first paint of the Main screen,
// offscreen, with an empty message log and with a log of 10,000 messages (one
// of them deleted, so that the tidy rewrites the whole log): as built (the
// tidy on a worker thread once the Main screen and the book request are under
// way) and, for comparison, with the tidy on the user-interface thread right
// after the login sound, before the book request and the Main screen (the
// benchmark's sound player calls it there).
//
// The three cases run in turn in every round, the order rotating from round
// to round; the summary gives the medians and the median of the per-round
// ratios to the empty log. Between logins (not timed) the log file is put
// back, the worker's tidy is waited for and the user logs out.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/VelmoraApp.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "data/MessageStore.h"
#include "session/SessionIds.h"
#include "window/PhoneWnd.h"
#include "BenchProfile.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");
constexpr int kMessages = 10000;

enum Case { EMPTY_LOG, FULL_LOG, FULL_LOG_TIDY_FIRST, CASES };
const char* const kCaseNames[CASES] = {"empty log", "10,000 messages", "10,000 messages, tidy first (before)"};

// The tidy on the user-interface thread, run by the login sound's player.
class CTidyAtLoginSound : public ISoundPlayer {
public:
    bool tidyFirst = false;
    void Play(const QString& path, bool) override {
        if (tidyFirst && path.endsWith(CSound::FileName(SOUND_LOGIN)))
            OpenMessageStore(kMobile)->Tidy();
    }
};

// Notes the time of the phone window's first paint on the Main screen.
class CMainPaint : public QObject {
public:
    explicit CMainPaint(CPhoneWnd* window) : m_window(window) { window->installEventFilter(this); }
    void Start() {
        m_clock.start();
        m_ns = -1;
    }
    bool Painted() const { return m_ns >= 0; }
    double Milliseconds() const { return double(m_ns) / 1e6; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_window && e->type() == QEvent::Paint && m_ns < 0 && m_window->CurrentContext() == SCREEN_MAIN)
            m_ns = m_clock.nsecsElapsed();
        return false;
    }

private:
    CPhoneWnd* m_window;
    QElapsedTimer m_clock;
    qint64 m_ns = -1;
};

CMessageRecord Record(int i) {
    CMessageRecord r;
    r.sender = kMobile;
    r.text = QStringLiteral("Message %1: see you at the station at six & bring the tickets.").arg(i);
    r.parts = 1;
    r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("0412 000 %1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                              QStringLiteral("Friend %1").arg(i % 50));
    return r;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PutBack(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
        StoreDisk::Sync(f);
    }
}

void RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

std::array<std::vector<double>, CASES> g_times;
std::array<std::vector<double>, CASES> g_ratios; // to the empty log of the same round

void BM_LoginToMainScreen(benchmark::State& state) {
    SetSettingInt(kOptions, QStringLiteral("FakeComms"), 1);
    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), kMessages);
    const QString folder = GetMessageFolder(true);
    const QString path = folder + QLatin1Char('/') + MessageStoreFileName(kMobile);
    QString mark;
    {
        CMessageStore store(kMobile, folder);
        for (int i = 0; i < kMessages; ++i) {
            CMessageRecord r = Record(i);
            store.AddMessage(r);
        }
        CMessageRecord r;
        if (!store.Save() || !store.GetMessage(kMessages / 2, &r)) {
            state.SkipWithError("the log was not written");
            return;
        }
        mark = CMessageStore::DeletedMark(r);
    }
    const QByteArray full = ReadFile(path);

    CTidyAtLoginSound sounds;
    CSound::SetPlayer(&sounds);
    CPhoneWnd window;
    SetMainWindow(&window);
    if (!window.Create()) {
        state.SkipWithError("the phone window was not created");
        return;
    }
    window.show();
    CMainPaint paint(&window);
    RunUntil([&] { return window.CurrentContext() == SCREEN_LOGIN; }, 5000);

    int round = 0;
    for (auto _ : state) {
        std::array<double, CASES> times{};
        for (int k = 0; k < CASES; ++k) {
            const int c = (k + round) % CASES;
            CloseMessageStore();
            if (c == EMPTY_LOG) {
                QFile::remove(path);
                SaveDeletedMessageMarks(kMobile, {});
            } else {
                PutBack(path, full);
                SaveDeletedMessageMarks(kMobile, {mark});
            }
            sounds.tidyFirst = c == FULL_LOG_TIDY_FIRST;
            paint.Start();
            window.Session().Login(kMobile, QStringLiteral("secret"), LOGIN_AUTOMATIC);
            RunUntil([&] { return paint.Painted(); }, 10000);
            if (!paint.Painted()) {
                state.SkipWithError("the Main screen was not painted");
                break;
            }
            times[c] = paint.Milliseconds();
            // Not timed: the book download and the tidy end, the user logs out.
            RunUntil([] { return CAsyncAction::OutstandingCount() == 0; }, 10000);
            CloseMessageStore();
            if (c != EMPTY_LOG && QFileInfo(path).size() >= full.size())
                state.SkipWithError("the log was not tidied");
            window.Session().Logout();
            RunUntil([&] { return window.CurrentContext() == SCREEN_LOGIN; }, 5000);
        }
        for (int c = 0; c < CASES; ++c) {
            g_times[c].push_back(times[c]);
            g_ratios[c].push_back(times[c] / times[EMPTY_LOG]);
        }
        state.SetIterationTime(times[FULL_LOG] / 1000.0);
        ++round;
    }
    CSound::SetPlayer(nullptr);
    SetMainWindow(nullptr);
    CloseMessageStore();
}
BENCHMARK(BM_LoginToMainScreen)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    // No keyring or notification server of the desktop the benchmark runs in.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    SetMessageBoxFunction([](QObject*, const QString&, const QString&, int) { return int(IDOK); });
    CVelmoraApp::RegisterDefaultSkin();
    const int result = RunBenchmarks(argc, argv);
    if (!g_times[EMPTY_LOG].empty()) {
        std::printf("\nLogin to the first paint of the Main screen, %zu rounds (medians):\n", g_times[0].size());
        std::printf("  %-40s %10s %16s\n", "log", "ms", "ratio to empty");
        for (int c = 0; c < CASES; ++c)
            std::printf("  %-40s %10.2f %16.2f\n", kCaseNames[c], Median(g_times[c]), Median(g_ratios[c]));
    }
    return result;
}
