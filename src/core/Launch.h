#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

// Running programs for the debug window. No shell is involved: the program
// and its arguments are handed over as a list.

// Runs the program and waits for it to end (at most kRunLimitMs, then it is
// killed). False when it could not be started (traced at level 2).
bool RunCommand(const QString& program, const QStringList& arguments);
// How long RunCommand waits for a program.
inline constexpr int kRunLimitMs = 10000;

// How a captured program ended.
enum class CaptureEnd {
    NotStarted, // it could not be started (traced at level 2)
    Ended, // it ended by itself
    Cut, // it wrote more than the limit: the rest was not read and it was stopped
    TimedOut, // it did not end in time and was stopped
};
// Runs the program without waiting for it: its standard output comes through
// a pipe, nothing is written to disk. At most limit bytes are kept; after
// timeLimitMs the program is killed. done is called on context's thread with
// the output when the program has ended (never when context went first).
void CaptureOutput(const QString& program, const QStringList& arguments, QObject* context, qsizetype limit,
                   int timeLimitMs, std::function<void(CaptureEnd end, const QByteArray& output)> done);

// Carries out the verb ("explore", "open") on a file or folder with the
// desktop's opener (xdg-open). When that fails, warning 171 "Error trying to
// %1: %2" with "<verb> <file>" and the reason. The outcome arrives later;
// done (optional) hears it.
void ShellVerb(const QString& file, const QString& verb, std::function<void(bool ok)> done = {});
// The opener program (xdg-open).
inline const char* const kDesktopOpener = "xdg-open";
