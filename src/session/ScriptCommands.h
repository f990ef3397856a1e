#pragma once
#include <QStringList>

// Quillo from a terminal or a script, without a window or a display:
//   quillo log [--format text|csv|json] [--mobile NUMBER]
//   quillo contacts [--format text|csv|vcard|json]
//   quillo contacts --import FILE
//   quillo send --to RECIPIENTS [--text TEXT] [--long]
// Each runs on a QCoreApplication of its own; while Quillo runs, a send is
// handed to it over the single-instance socket (session/JobMessages.h). Results go to standard output,
// progress and messages to standard error.

// Exit statuses of the commands.
enum ScriptStatus : int {
    SCRIPT_OK = 0, // done; for send, the service accepted every recipient
    SCRIPT_REFUSED = 1, // the service refused some recipients or contacts, or some were not added
    SCRIPT_USAGE = 2, // bad command line
    SCRIPT_NO_LOGIN = 3, // no saved login, or the service refused the saved one
    SCRIPT_UNREACHABLE = 4, // no answer from the service
    SCRIPT_RUNNING = 5, // Quillo is running (contacts), or is starting, closing or held by a command (send)
    SCRIPT_LOCAL = 6, // a local file could not be read (the log, the file to import)
    SCRIPT_ASKS = 7, // the text needs --long: the window would have asked
    SCRIPT_VERSION = 8, // the running Quillo is of another version and does not take the job
};

// Whether the arguments (program path first) name one of the commands.
bool IsScriptCommand(const QStringList& arguments);
// Runs the command the arguments name; its exit status.
int RunScriptCommand(int argc, char** argv);
