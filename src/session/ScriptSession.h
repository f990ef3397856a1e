#pragma once
#include <QStringList>

// The commands that log in with the saved details and run the session without
// a window (see session/ScriptCommands.h): the arguments as the program got
// them, program path first; the exit status.
int RunContactsCommand(const QStringList& arguments);
int RunSendCommand(const QStringList& arguments);
