#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// The terminal side of the commands: results to standard output, messages to
// standard error, and the program's message boxes turned into lines there.

// Writes the bytes to standard output as they are.
void ConsoleOut(const QByteArray& bytes);
// One line (a line break is added when the text has none) to standard error.
void ConsoleError(const QString& text);

// While it exists, every message box of the program is a line on standard
// error ("quillo: text"), and a question is answered no.
class CConsoleMessages {
public:
    explicit CConsoleMessages(const QString& program);
    ~CConsoleMessages();
    CConsoleMessages(const CConsoleMessages&) = delete;
    CConsoleMessages& operator=(const CConsoleMessages&) = delete;
};

// The command's program name as typed ("quillo" when none).
QString ScriptProgram(const QStringList& arguments);
// "quillo: text" on standard error.
void ScriptSay(const QStringList& arguments, const QString& text);
// The usage error of the command (arguments[1]) on standard error; the bad-usage status.
int ScriptUsage(const QStringList& arguments, const QString& error);
// Parses the command's options (the command itself left out); false with the usage
// error printed, or the help printed and *status 0.
bool ParseScriptOptions(QCommandLineParser& parser, const QStringList& arguments, int helpId, int* status);
