#pragma once
#include <QStringList>

// The commands that log in with the saved details and run the session without
// a window (see session/ScriptCommands.h): the arguments as the program got
// them, program path first; the exit status.
int RunContactsCommand(const QStringList& arguments);
int RunSendCommand(const QStringList& arguments);

struct CSendJobRequest;
// Hands the job to the program that listens on the socket and prints its result
// as a send without a window would; the exit status (8 when the program is of
// another version and does not take it).
int HandOverSendJob(const QString& socketPath, const CSendJobRequest& job, const QStringList& arguments);
