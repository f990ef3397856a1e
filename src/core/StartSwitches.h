#pragma once
#include <QString>

// Start switches read once at start-up: 0 "/config", 1 "/quiet".
enum StartSwitch { SWITCH_CONFIG = 0, SWITCH_QUIET = 1 };

bool GetStartSwitch(int index);
// Sets both switches from a command line (any case, substring match) and the quiet flag from switch 1.
void ParseStartSwitches(const QString& commandLine);
bool IsQuiet();
void SetQuiet(bool quiet);
