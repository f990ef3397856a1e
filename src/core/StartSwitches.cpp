#include "core/StartSwitches.h"

#include <atomic>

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
    s_switches[SWITCH_CONFIG] = line.contains(QLatin1String("/config"));
    s_switches[SWITCH_QUIET] = line.contains(QLatin1String("/quiet"));
    s_quiet = s_switches[SWITCH_QUIET].load();
}

bool IsQuiet() {
    return s_quiet.load();
}

void SetQuiet(bool quiet) {
    s_quiet = quiet;
}
