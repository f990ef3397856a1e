#include "core/StartSwitches.h"

#include <atomic>
#include <mutex>

#include "core/Settings.h"

namespace {
std::atomic<bool> s_switches[2] = {false, false};
std::atomic<bool> s_quiet{false};
} // namespace

bool GetStartSwitch(int index) {
    if (index < 0 || index > 1)
        return false;
    return s_switches[index].load();
}

void ParseStartSwitches(const QString& commandLine) {
    const QString line = commandLine.toLower();
    // Both switches are assigned on each parse, so a line without one clears it. The substring
    // match means "/CONFIG" and "/configure" both set switch 0.
    s_switches[SWITCH_CONFIG] = line.contains(QLatin1String("/config"));
    s_switches[SWITCH_QUIET] = line.contains(QLatin1String("/quiet"));
    s_quiet = s_switches[SWITCH_QUIET].load();
}

bool IsQuiet() { return s_quiet.load(); }

void SetQuiet(bool quiet) { s_quiet = quiet; }

namespace {
std::mutex s_mobileMutex;
QString s_loggedInMobile;
std::atomic<bool> s_playedStartupSound{false};
std::function<void()> s_configRunner;
} // namespace

void SetLoggedInMobile(const QString& mobile) {
    std::lock_guard<std::mutex> lock(s_mobileMutex);
    s_loggedInMobile = mobile;
}

QString LoggedInMobile() {
    std::lock_guard<std::mutex> lock(s_mobileMutex);
    return s_loggedInMobile;
}

void SetPlayedStartupSound(bool played) { s_playedStartupSound = played; }

bool PlayedStartupSound() { return s_playedStartupSound; }

void SetConfigurationRunner(std::function<void()> runner) { s_configRunner = std::move(runner); }

bool HasConfigurationRunner() { return bool(s_configRunner); }

void RunConfigurationStart() {
    const QString options = QString::fromLatin1(kOptions);
    if (GetSettingInt(options, QStringLiteral("DoConfig"), 0) != 0 &&
        GetSettingInt(options, QStringLiteral("DoneConfig"), 0) == 0) {
        if (s_configRunner)
            s_configRunner();
        // Written after the runner returns, so a runner that throws leaves DoneConfig unset.
        SetSettingInt(options, QStringLiteral("DoneConfig"), 1);
    }
}
