#pragma once
#include <QString>

#include <functional>

// Start switches read once at start-up: 0 "/config", 1 "/quiet".
enum StartSwitch { SWITCH_CONFIG = 0, SWITCH_QUIET = 1 };

bool GetStartSwitch(int index);
// Sets both switches from a command line (any case, substring match) and the quiet flag from switch 1.
void ParseStartSwitches(const QString& commandLine);
bool IsQuiet();
void SetQuiet(bool quiet);

// Mobile number shown in the About box; empty while nobody is logged in.
void SetLoggedInMobile(const QString& mobile);
QString LoggedInMobile();

// Set by the main window when it has played the start-up sound; the
// shut-down sound plays only then.
void SetPlayedStartupSound(bool played);
bool PlayedStartupSound();

// The first-run configuration of a "/config" start (the options sheet).
void SetConfigurationRunner(std::function<void()> runner);
bool HasConfigurationRunner();
// The "/config" part of the main window's creation: runs the configuration
// when DoConfig is set and DoneConfig is not, then marks it done.
void RunConfigurationStart();
