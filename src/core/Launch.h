#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Running programs for the debug window. No shell is involved: the program
// and its arguments are handed over as a list.

// Runs the program and waits for it to end (at most kRunLimitMs, then it is
// killed). False when it could not be started (traced at level 2).
bool RunCommand(const QString& program, const QStringList& arguments);
// RunCommand with the standard output appended to outputFile; afterwards the
// whole file is read into *text (left empty when it cannot be read) and, with
// remove set, the file is removed. Returns what RunCommand returned.
bool RunCaptured(const QString& program, const QStringList& arguments, const QString& outputFile, bool remove,
                 QString* text);
// How long RunCommand waits for a program.
inline constexpr int kRunLimitMs = 10000;

// Carries out the verb ("explore", "open") on a file or folder with the
// desktop's opener (xdg-open). When that fails, warning 171 "Error trying to
// %1: %2" with "<verb> <file>" and the reason. The outcome arrives later;
// done (optional) hears it.
void ShellVerb(const QString& file, const QString& verb, std::function<void(bool ok)> done = {});
// The opener program (xdg-open).
inline const char* const kDesktopOpener = "xdg-open";
